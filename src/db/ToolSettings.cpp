#include "db/ToolSettings.h"

#include "db/OneReadPerAction.h"
#include "db/Rezuv13FilesReadXML.h"
#include "support/Rezuv13FilesDFUtils.h"

#include <QFileInfo>
#include <array>

namespace {
    using ToolSettings::Setting;

    struct Element
    {
        Setting setting;
        const char* name;
        QString TConnectionSettings::*field;
    };

    // File order; the position of each entry is its Setting's value.
    constexpr std::array<Element, 7> Elements { {
        { Setting::Host, "Host", &TConnectionSettings::Host },
        { Setting::DataBase, "DataBase", &TConnectionSettings::DataBase },
        { Setting::User, "User", &TConnectionSettings::User },
        { Setting::Password, "Password", &TConnectionSettings::Password },
        { Setting::Protocol, "Protocol", &TConnectionSettings::Protocol },
        { Setting::Port, "Port", &TConnectionSettings::Port },
        { Setting::LibPath, "LibPath", &TConnectionSettings::LibPath },
    } };

    constexpr bool inSettingOrder()
    {
        for (std::size_t i = 0; i < Elements.size(); ++i) {
            if (static_cast<std::size_t>(Elements[i].setting) != i) {
                return false;
            }
        }
        return true;
    }
    static_assert(inSettingOrder(), "each element sits at its Setting's position");

    const Element& elementOf(Setting setting)
    {
        return Elements[static_cast<std::size_t>(setting)];
    }

    const QString RootElement = QStringLiteral("ConnectionString");
    const QString GroupElement = QStringLiteral("Connection");
} // namespace

namespace ToolSettings {
    QString FilePath()
    {
        return TFilesDFUtils::New()->GetFileConfig();
    }

    QString Folder()
    {
        return TFilesDFUtils::New()->GetPathConfig(true);
    }

    bool Exists()
    {
        return QFileInfo(FilePath()).isFile();
    }

    QString ElementName(Setting setting)
    {
        return QString::fromLatin1(elementOf(setting).name);
    }

    QString& Field(TConnectionSettings& record, Setting setting)
    {
        return record.*elementOf(setting).field;
    }

    QString Field(const TConnectionSettings& record, Setting setting)
    {
        return record.*elementOf(setting).field;
    }

    QString ProtocolName(Engine engine)
    {
        return engine == Engine::MariaDb ? QStringLiteral("MariaDB-5") : QStringLiteral("sqlite-3");
    }

    int DefaultPort(Engine engine)
    {
        return engine == Engine::MariaDb ? 3306 : 0;
    }

    std::optional<Engine> EngineOfKind(int kind)
    {
        switch (kind) {
        case 0: return Engine::Sqlite;
        case 1: return Engine::MariaDb;
        default: return std::nullopt;
        }
    }

    QString Read(Setting setting)
    {
        if (OneReadPerAction::Reads* action = OneReadPerAction::Current()) {
            if (!action->toolSettings) {
                action->toolSettings = std::make_shared<TFilesReadXml>();
            }
            return action->toolSettings->ReadElementParsed(GroupElement, ElementName(setting)).GetElement();
        }
        auto reader = TFilesReadXml::New();
        reader->ReadElement(GroupElement, ElementName(setting));
        return reader->GetElement();
    }

    QString ReadRequiring(const QString& requiredFile, Setting setting)
    {
        TFilesReadXml::New(requiredFile);
        return Read(setting);
    }

    void Write(const TConnectionSettings& record)
    {
        // Reads after this one see what it wrote.
        if (OneReadPerAction::Reads* action = OneReadPerAction::Current()) {
            action->toolSettings.reset();
        }
        auto writer = TFilesReadXml::New();
        writer->CreateRoot(RootElement).AddNode(GroupElement);
        for (const Element& element : Elements) {
            writer->AddElement(QString::fromLatin1(element.name), record.*element.field);
        }
        writer->Save();
    }
} // namespace ToolSettings

/*
 * Moves the seven connection values between a TConnectionSettings record and the XML settings
 * file. One table ties each Setting to its element name and its record member, and field access,
 * the read for showing and the write all go through it. Single values come through TFilesReadXml,
 * either read anew or taken from a reader shared by the current action, which Write drops before
 * it saves. The remaining functions translate between engines, protocol names, ports and kind
 * numbers, and word the messages for a missing file.
 */
#include "db/ToolSettings.h"

#include "db/OneReadPerAction.h"
#include "base/Exception.h"
#include "base/RegularFile.h"
#include "db/Rezuv13FilesReadXML.h"
#include "platform/TZConnection.h"
#include "support/Rezuv13FilesDFUtils.h"
#include "support/Rezuv13FilesLogsUtils.h"

#include <QDomDocument>
#include <QFileInfo>
#include <array>

namespace {
    using ToolSettings::Setting;

    // One row of the table. The field is a pointer to member, so a row belongs to no particular
    // record and is applied with record.*field.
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

    // Evaluated at compile time by the static_assert below. elementOf indexes without searching,
    // so a misplaced row would silently serve another setting's name and field: Port has the value
    // 5 and must stay the sixth row.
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

    // There is no range check: the argument must be one of the enumerators, with values 0 to 6.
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

    QString NotFoundText()
    {
        return QStringLiteral("Arquivo de configuração para conexão com o banco de dados não encontrado!");
    }

    QString MissingText()
    {
        const QChar cr(13);
        return QStringLiteral("Problema na conexão com banco de dados.") + cr + cr
            + QStringLiteral("Sem conexão com o banco de dados") + cr + NotFoundText() + cr
            + QStringLiteral("Nada foi alterado. Para configurar a conexão, clique com o botão direito no atalho "
                             "\"Ferramentas para Vavo Dizoviz\" do menu e escolha \"Configurar conexão\" (ou "
                             "execute ./viravozedaverov --configurar na pasta da ferramenta).");
    }

    void RequireFile()
    {
        if (!Exists()) {
            throw Exception(MissingText());
        }
    }

    QString ElementName(Setting setting)
    {
        return QString::fromLatin1(elementOf(setting).name);
    }

    // The reference points into the record, so callers can assign through it but must not keep it
    // longer than the record lives. The const overload returns a copy instead.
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
        // 3306 is MariaDB's standard port; SQLite works on a file without a server, so it gets 0.
        return engine == Engine::MariaDb ? 3306 : 0;
    }

    // Any other number, such as 2 or -1, gives an empty optional, which the caller must test
    // before using the value.
    std::optional<Engine> EngineOfKind(int kind)
    {
        switch (kind) {
        case 0: return Engine::Sqlite;
        case 1: return Engine::MariaDb;
        default: return std::nullopt;
        }
    }

    Engine EngineOfProtocol(const QString& protocol)
    {
        // This local connection is never opened here; it only interprets the name, which keeps the
        // answer in step with how a real connection would read it.
        TZConnection connection;
        connection.SetProtocol(protocol);
        return connection.Dialect() == Platform::SqlDialect::MariaDb ? Engine::MariaDb : Engine::Sqlite;
    }

    QString Read(Setting setting)
    {
        if (OneReadPerAction::Reads* action = OneReadPerAction::Current()) {
            // The first read of an action creates the reader and later ones reuse it, so values
            // read one after another come from the same state of the file.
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
        // Called only for its check of requiredFile; the returned reader is dropped. The value
        // itself still comes from the tool's settings file.
        TFilesReadXml::New(requiredFile);
        return Read(setting);
    }

    TConnectionSettings ReadForShowing()
    {
        TConnectionSettings record;
        try {
            const QDomDocument document = TFilesReadXml::Parse(FilePath(), RegularFile::read(FilePath()));
            QDomElement group = document.documentElement().firstChildElement(GroupElement);
            // A missing group is an error, while a missing element inside the group merely leaves
            // its field empty.
            if (group.isNull()) {
                throw Exception(
                    QStringLiteral("O grupo \"%1\" não existe no arquivo de configuração.").arg(GroupElement));
            }
            // As a read finds them: the last of a name wins, and only its text counts.
            for (QDomElement value = group.firstChildElement(); !value.isNull(); value = value.nextSiblingElement()) {
                // Names outside the table are skipped. With two Host elements holding "a" and then
                // "b", the second pass overwrites the first and the record ends with "b".
                for (const Element& element : Elements) {
                    if (value.tagName() == QLatin1String(element.name)) {
                        // Only the first child is looked at, so a value that begins with a nested
                        // element is shown empty even if text follows it.
                        const QDomNode text = value.firstChild();
                        record.*element.field = text.isText() ? text.toText().data() : QString();
                    }
                }
            }
        } catch (const std::exception& e) {
            // The missing-group failure thrown above passes through here too, so it is reported in
            // the same way as a parse or read failure.
            throw Exception(logForUser(QStringLiteral("ReadElement"), exceptionMessage(e)));
        }
        return record;
    }

    void Write(const TConnectionSettings& record)
    {
        // Reads after this one see what it wrote.
        if (OneReadPerAction::Reads* action = OneReadPerAction::Current()) {
            // Dropped before the write starts, so a read later in the action parses again even if
            // saving fails.
            action->toolSettings.reset();
        }
        auto writer = TFilesReadXml::New();
        writer->CreateRoot(RootElement).AddNode(GroupElement);
        // Empty fields are added as well; Read later refuses such a value, while ReadForShowing
        // returns it empty.
        for (const Element& element : Elements) {
            writer->AddElement(QString::fromLatin1(element.name), record.*element.field);
        }
        writer->Save();
    }
} // namespace ToolSettings

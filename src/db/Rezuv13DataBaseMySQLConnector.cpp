#include "db/Rezuv13DataBaseMySQLConnector.h"

#include "db/Rezuv13FilesCheckConfig.h"
#include "db/Rezuv13FilesReadXML.h"
#include "platform/TZConnection.h"
#include "support/Exception.h"
#include "support/Rezuv13FilesDFUtils.h"
#include "support/Rezuv13MessageDialog.h"
#include "support/rezuv13messageresourcesstr.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <functional>

namespace {
    // The connector's connection, for the whole run; owned by the application object.
    QPointer<TZConnection> s_connection;

    const QString MariaDbProtocol = QStringLiteral("MariaDB-5");
    const QString SqliteProtocol = QStringLiteral("sqlite-3");

    // One value by its element name under Connection.
    using ValueOf = std::function<QString(const QString& element)>;

    QString settingsFilePath()
    {
        auto paths = TFilesDFUtils::New();
        return paths->GetPathConfig(true) + paths->GetExeName() + QStringLiteral(".config");
    }

    // Every value is read by itself: the file is parsed anew each time.
    QString readSetting(const QString& element)
    {
        auto reader = TFilesReadXml::New();
        reader->ReadElement(QStringLiteral("Connection"), element);
        return reader->GetElement();
    }

    QString fromRecord(const TConnectionSettings& settings, const QString& element)
    {
        if (element == QLatin1String("Host"))
            return settings.Host;
        if (element == QLatin1String("DataBase"))
            return settings.DataBase;
        if (element == QLatin1String("User"))
            return settings.User;
        if (element == QLatin1String("Password"))
            return settings.Password;
        if (element == QLatin1String("Protocol"))
            return settings.Protocol;
        if (element == QLatin1String("LibPath"))
            return settings.LibPath;
        if (element == QLatin1String("Port"))
            return settings.Port;
        return {};
    }

    int portNumber(const QString& text)
    {
        bool ok = false;
        const int port = text.toInt(&ok);
        if (!ok) {
            throw Exception(QStringLiteral("\"%1\" não é um valor inteiro válido").arg(text));
        }
        return port;
    }

    // Each value is set as soon as it is read, so a failed read leaves the earlier ones in place.
    void configureMariaDb(TZConnection& connection, const ValueOf& value)
    {
        connection.SetHostName(value(QStringLiteral("Host")));
        connection.SetDatabase(value(QStringLiteral("DataBase")));
        connection.SetUser(value(QStringLiteral("User")));
        connection.SetPassword(value(QStringLiteral("Password")));
        connection.SetProtocol(value(QStringLiteral("Protocol")));
        connection.SetLibraryLocation(value(QStringLiteral("LibPath")));
        connection.SetPort(portNumber(value(QStringLiteral("Port"))));
        connection.SetConnected(true);
        if (!connection.Ping()) {
            try {
                connection.Reconnect();
            } catch (const std::exception&) {
                // Judged below by whether it is connected.
            }
        }
        if (!connection.Connected()) {
            throw Exception(msgText(ms::Entry::ms_not_connected));
        }
    }

    // Host name, user, password and port keep what an earlier configuration set.
    void configureSqlite(TZConnection& connection, const ValueOf& value)
    {
        connection.SetDatabase(value(QStringLiteral("DataBase")));
        connection.SetProtocol(value(QStringLiteral("Protocol")));
        connection.SetLibraryLocation(value(QStringLiteral("LibPath")));
        connection.Properties() << QStringLiteral("foreign_keys=TRUE") << QStringLiteral("codepage=UTF8");
        connection.SetConnected(true);
    }

    // A failure ends the region and is shown in the plain box; the connection is returned in every case.
    TZConnection* guarded(const std::function<void(TZConnection&)>& body)
    {
        try {
            if (!s_connection) {
                throw Exception(msgText(ms::Entry::ms_not_connected));
            }
            body(*s_connection);
        } catch (const std::exception& e) {
            TMessageDialog::New()->ShowText(exceptionMessage(e));
        }
        return s_connection;
    }

    void requireSettingsFile()
    {
        if (!QFileInfo(settingsFilePath()).isFile()) {
            throw Exception(
                QStringLiteral("Arquivo de configuração para conexão com o banco de dados não encontrado!"));
        }
    }
} // namespace

std::shared_ptr<IDataBaseMySQLConnector> TDataBaseMySQLConnector::New()
{
    if (!s_connection) {
        s_connection = new TZConnection(QCoreApplication::instance());
    }
    // Creating a connector asks for the settings first when the file is missing.
    TFilesCheckConfig::New()->Check(TFilesDFUtils::New()->GetExeNameConfig());
    return std::make_shared<TDataBaseMySQLConnector>();
}

TZConnection* TDataBaseMySQLConnector::sharedConnection()
{
    return s_connection;
}

TZConnection* TDataBaseMySQLConnector::GetConnection()
{
    // Read before the guarded region: a failure here goes to the caller.
    const QString protocol = readSetting(QStringLiteral("Protocol"));
    return guarded([&protocol](TZConnection& connection) {
        requireSettingsFile();
        if (protocol == MariaDbProtocol) {
            configureMariaDb(connection, readSetting);
        }
        if (protocol == SqliteProtocol) {
            configureSqlite(connection, readSetting);
        }
    });
}

TZConnection* TDataBaseMySQLConnector::GetConnectionByKind(int kind)
{
    return guarded([kind](TZConnection& connection) {
        requireSettingsFile();
        switch (kind) {
        case 0: configureSqlite(connection, readSetting); break;
        case 1: configureMariaDb(connection, readSetting); break;
        default: break;
        }
    });
}

TZConnection* TDataBaseMySQLConnector::GetConnectionFromSettings(int kind, const TConnectionSettings& settings)
{
    const ValueOf value = [&settings](const QString& element) { return fromRecord(settings, element); };
    return guarded([kind, &value](TZConnection& connection) {
        switch (kind) {
        case 0: configureSqlite(connection, value); break;
        case 1: configureMariaDb(connection, value); break;
        default: break;
        }
    });
}

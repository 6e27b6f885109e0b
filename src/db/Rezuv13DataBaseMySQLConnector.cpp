#include "db/Rezuv13DataBaseMySQLConnector.h"

#include "base/Exception.h"
#include "base/Integer.h"
#include "db/OneReadPerAction.h"
#include "db/Rezuv13FilesCheckConfig.h"
#include "platform/TZConnection.h"
#include "support/Rezuv13FilesDFUtils.h"
#include "support/Rezuv13MessageDialog.h"
#include "support/rezuv13messageresourcesstr.h"

#include <QCoreApplication>
#include <QPointer>
#include <functional>

namespace {
    // The connector's connection, for the whole run; owned by the application object.
    QPointer<TZConnection> s_connection;

    using ToolSettings::Setting;

    // One value of the connection record, wherever it comes from.
    using ValueOf = std::function<QString(Setting setting)>;

    // Each value is set as soon as it is read, so a failed read leaves the earlier ones in place.
    void configureMariaDb(TZConnection& connection, const ValueOf& value)
    {
        connection.SetHostName(value(Setting::Host));
        connection.SetDatabase(value(Setting::DataBase));
        connection.SetUser(value(Setting::User));
        connection.SetPassword(value(Setting::Password));
        connection.SetProtocol(value(Setting::Protocol));
        connection.SetLibraryLocation(value(Setting::LibPath));
        connection.SetPort(Integer::toInt(value(Setting::Port)));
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
        connection.SetDatabase(value(Setting::DataBase));
        connection.SetProtocol(value(Setting::Protocol));
        connection.SetLibraryLocation(value(Setting::LibPath));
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
        if (!ToolSettings::Exists()) {
            throw Exception(ToolSettings::NotFoundText());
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
    // All values from one parse of the file.
    const OneReadPerAction oneRead;
    // Read before the guarded region: a failure here goes to the caller.
    const QString protocol = ToolSettings::Read(Setting::Protocol);
    return guarded([&protocol](TZConnection& connection) {
        requireSettingsFile();
        if (protocol == ToolSettings::ProtocolName(ToolSettings::Engine::MariaDb)) {
            configureMariaDb(connection, ToolSettings::Read);
        }
        if (protocol == ToolSettings::ProtocolName(ToolSettings::Engine::Sqlite)) {
            configureSqlite(connection, ToolSettings::Read);
        }
    });
}

TZConnection* TDataBaseMySQLConnector::GetConnectionByKind(int kind)
{
    const OneReadPerAction oneRead;
    return guarded([kind](TZConnection& connection) {
        requireSettingsFile();
        switch (kind) {
        case 0: configureSqlite(connection, ToolSettings::Read); break;
        case 1: configureMariaDb(connection, ToolSettings::Read); break;
        default: break;
        }
    });
}

TZConnection* TDataBaseMySQLConnector::GetConnectionFromSettings(int kind, const TConnectionSettings& settings)
{
    const ValueOf value = [&settings](Setting setting) { return ToolSettings::Field(settings, setting); };
    return guarded([kind, &value](TZConnection& connection) {
        switch (kind) {
        case 0: configureSqlite(connection, value); break;
        case 1: configureMariaDb(connection, value); break;
        default: break;
        }
    });
}

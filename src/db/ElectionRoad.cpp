/*
 * Decides from the settings file whether the election data sits on a MariaDB server, and opens the
 * ways to reach it. Read fills the server values only when the protocol names MariaDB; otherwise
 * the road comes back with onServer false and those values at their defaults. Connect,
 * CheckReachable and OpenSession work from the stored values and do not read the file again. They
 * differ in what they open: the long-lived connection, a throwaway one, or a session the caller
 * owns. A cluster node that is not ready keeps its own exception, while other standard exceptions
 * are wrapped in the shared "Sem conexão" text.
 */
#include "db/ElectionRoad.h"

#include "db/ToolSettings.h"
#include "platform/MariaDbSchema.h"
#include "platform/TZConnection.h"
#include "base/Exception.h"

#include <QFileInfo>

namespace {
    // Kept for the whole run like the other connections; never shared with them. No owner: an
    // action's worker thread may be the first to connect it.
    TZConnection& serverConnection()
    {
        static TZConnection connection;
        return connection;
    }

    using ToolSettings::Setting;

    QString setting(Setting which)
    {
        return ToolSettings::Read(which);
    }
} // namespace

ElectionRoad ElectionRoad::Read()
{
    ElectionRoad road;
    if (!ToolSettings::Exists()) {
        return road;
    }
    ToolSettings::Engine engine = ToolSettings::Engine::Sqlite;
    try {
        engine = ToolSettings::EngineOfProtocol(setting(Setting::Protocol));
    } catch (const std::exception&) {
        // The SQLite road's own steps read the settings again and report what is wrong.
        return road;
    }
    road.onServer = engine == ToolSettings::Engine::MariaDb;
    if (!road.onServer) {
        return road;
    }
    road.server.hostName = setting(Setting::Host);
    road.server.database = setting(Setting::DataBase);
    road.server.user = setting(Setting::User);
    road.server.password = setting(Setting::Password);
    road.server.libraryLocation = setting(Setting::LibPath);
    const QString port = setting(Setting::Port).trimmed();
    // An empty port is accepted and becomes 0, so number starts out true for it. "3306" gives
    // 3306, while "33a" makes toInt set number to false and the check below throws.
    bool number = port.isEmpty();
    road.server.port = port.isEmpty() ? 0 : port.toInt(&number);
    if (!number) {
        throw Exception(QStringLiteral("A porta \"%1\" das configurações de conexão não é um número.").arg(port)
                        + QChar(13) + QStringLiteral("Corrija o elemento Port do arquivo config/viravozedaverov.config (um número, por exemplo 3306)."));
    }
    return road;
}

namespace {
    Exception noConnection(const std::exception& cause)
    {
        return Exception(QStringLiteral("Sem conexão com o banco de dados") + QChar(13) + exceptionMessage(cause));
    }

    void connectTo(TZConnection& connection, const Platform::ZConnectSettings& server)
    {
        try {
            connection.SetHostName(server.hostName);
            connection.SetDatabase(server.database);
            connection.SetUser(server.user);
            connection.SetPassword(server.password);
            connection.SetProtocol(QStringLiteral("mariadb"));
            connection.SetLibraryLocation(server.libraryLocation);
            connection.SetPort(server.port);
            // The list is replaced, not extended, so connecting the long-lived connection again
            // still leaves a single codepage entry.
            connection.Properties() = QStringList { QStringLiteral("codepage=utf8mb4") };
            connection.SetConnected(true);
        } catch (const Platform::ClusterNodeNotReady&) {
            // A node that answered but must not serve now is no lost connection: its own text.
            throw;
        } catch (const std::exception& e) {
            throw noConnection(e);
        }
    }
} // namespace

std::unique_ptr<Platform::MariaDbServerSession> ElectionRoad::OpenSession() const
{
    try {
        return std::make_unique<Platform::MariaDbServerSession>(server);
    } catch (const Platform::ClusterNodeNotReady&) {
        throw;
    } catch (const std::exception& e) {
        throw noConnection(e);
    }
}

void ElectionRoad::CheckReachable() const
{
    // A local connection, so the test leaves the long-lived one's configuration alone and ends
    // with this call.
    TZConnection probe;
    connectTo(probe, server);
}

TZConnection* ElectionRoad::Connect() const
{
    TZConnection* s_server = &serverConnection();
    connectTo(*s_server, server);
    return s_server;
}

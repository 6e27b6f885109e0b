#include "db/ElectionRoad.h"

#include "db/Rezuv13FilesReadXML.h"
#include "platform/TZConnection.h"
#include "support/Exception.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

namespace {
    // Kept for the whole run like the other connections; never shared with them.
    QPointer<TZConnection> s_server;

    QString setting(const QString& element)
    {
        auto reader = TFilesReadXml::New();
        reader->ReadElement(QStringLiteral("Connection"), element);
        return reader->GetElement();
    }
} // namespace

ElectionRoad ElectionRoad::Read()
{
    ElectionRoad road;
    if (!QFileInfo(TFilesReadXml::SettingsFileName()).isFile()) {
        return road;
    }
    TZConnection protocol;
    try {
        protocol.SetProtocol(setting(QStringLiteral("Protocol")));
    } catch (const std::exception&) {
        // The SQLite road's own steps read the settings again and report what is wrong.
        return road;
    }
    road.onServer = protocol.Dialect() == Platform::SqlDialect::MariaDb;
    if (!road.onServer) {
        return road;
    }
    road.server.hostName = setting(QStringLiteral("Host"));
    road.server.database = setting(QStringLiteral("DataBase"));
    road.server.user = setting(QStringLiteral("User"));
    road.server.password = setting(QStringLiteral("Password"));
    road.server.libraryLocation = setting(QStringLiteral("LibPath"));
    const QString port = setting(QStringLiteral("Port")).trimmed();
    bool number = port.isEmpty();
    road.server.port = port.isEmpty() ? 0 : port.toInt(&number);
    if (!number) {
        throw Exception(QStringLiteral("A porta \"%1\" das configurações de conexão não é um número.").arg(port)
                        + QChar(13) + QStringLiteral("Corrija a porta do servidor nas configurações."));
    }
    return road;
}

TZConnection* ElectionRoad::Connect() const
{
    if (!s_server) {
        s_server = new TZConnection(QCoreApplication::instance());
    }
    try {
        s_server->SetHostName(server.hostName);
        s_server->SetDatabase(server.database);
        s_server->SetUser(server.user);
        s_server->SetPassword(server.password);
        s_server->SetProtocol(QStringLiteral("mariadb"));
        s_server->SetLibraryLocation(server.libraryLocation);
        s_server->SetPort(server.port);
        s_server->Properties() = QStringList { QStringLiteral("codepage=utf8mb4") };
        s_server->SetConnected(true);
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("Sem conexão com o banco de dados") + QChar(13) + exceptionMessage(e));
    }
    return s_server;
}

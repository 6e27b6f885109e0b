/*
 * Turns a set of connection values into an open session of the engine the protocol names, and
 * drops that session when one of the values set through its setters changes. Connect fills
 * m_session, the one piece of state that says whether the connection is open; Disconnect announces
 * the close and then empties it. Ping, Dialect and NativeHandle ask the session when there is one
 * and fall back to a fixed answer or the protocol when there is none.
 */
#include "platform/TZConnection.h"

#include "base/Exception.h"
#include "platform/ZDriver.h"

namespace {
    enum class Engine
    {
        Unknown,
        Sqlite,
        MariaDb,
    };

    // The whole name must match, apart from case: "SQLITE" is Sqlite, but "sqlite3" is Unknown.
    Engine engineOf(const QString& protocol)
    {
        for (const char* name : { "sqlite-3", "sqlite" }) {
            if (protocol.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
                return Engine::Sqlite;
            }
        }
        for (const char* name : { "MariaDB-5", "mariadb", "mysql" }) {
            if (protocol.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
                return Engine::MariaDb;
            }
        }
        return Engine::Unknown;
    }
} // namespace

namespace Platform {
    QString propertyValue(const QStringList& properties, const QString& name, bool* found)
    {
        QString value;
        bool any = false;
        for (const QString& line : properties) {
            // Only the first equals sign splits the line, so "a=b=c" gives the name a and the
            // value "b=c". A line without one is skipped.
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            if (equals < 0) {
                continue;
            }
            // The last line of a name wins, so a later configuration overrides an earlier one.
            if (line.left(equals).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
                value = line.mid(equals + 1).trimmed();
                any = true;
            }
        }
        // Tells a name that is missing from one set to an empty value, as in "codepage=".
        if (found) {
            *found = any;
        }
        return value;
    }
} // namespace Platform

TZConnection::TZConnection(QObject* owner)
    : QObject(owner)
{
}

TZConnection::~TZConnection()
{
    Disconnect();
}

void TZConnection::changeValue(QString& field, const QString& value)
{
    if (field == value) {
        return;
    }
    // Closed while the field still holds the old value, so slots of disconnecting see the values
    // the session was opened with.
    Disconnect();
    field = value;
}

void TZConnection::SetHostName(const QString& value)
{
    changeValue(m_hostName, value);
}

void TZConnection::SetDatabase(const QString& value)
{
    changeValue(m_database, value);
}

void TZConnection::SetUser(const QString& value)
{
    changeValue(m_user, value);
}

void TZConnection::SetPassword(const QString& value)
{
    changeValue(m_password, value);
}

void TZConnection::SetProtocol(const QString& value)
{
    changeValue(m_protocol, value);
}

void TZConnection::SetLibraryLocation(const QString& value)
{
    changeValue(m_libraryLocation, value);
}

void TZConnection::SetPort(int value)
{
    if (m_port == value) {
        return;
    }
    Disconnect();
    m_port = value;
}

void TZConnection::SetConnected(bool value)
{
    if (value) {
        Connect();
    } else {
        Disconnect();
    }
}

void TZConnection::Connect()
{
    if (m_session) {
        return;
    }
    const Platform::ZConnectSettings settings { m_hostName,        m_database, m_user,      m_password,
                                                m_libraryLocation, m_port,     m_properties };
    // Throws before m_session is touched, so the Unknown case below is never reached from here.
    RequireKnownProtocol();
    switch (engineOf(m_protocol)) {
    case Engine::Sqlite: m_session = Platform::openSqliteSession(settings); break;
    case Engine::MariaDb: m_session = Platform::openMariaDbSession(settings); break;
    case Engine::Unknown: break;
    }
}

void TZConnection::RequireKnownProtocol() const
{
    if (engineOf(m_protocol) == Engine::Unknown) {
        throw Exception(QStringLiteral("Protocolo de banco de dados desconhecido: \"%1\". Use \"sqlite-3\" ou "
                                       "\"MariaDB-5\".")
                            .arg(m_protocol));
    }
}

void TZConnection::Disconnect()
{
    if (!m_session) {
        return;
    }
    // The session must still be alive here: datasets release their statements in answer to this
    // signal. The reset then drops only this object's share of it.
    Q_EMIT disconnecting();
    m_session.reset();
}

bool TZConnection::Ping()
{
    return m_session && m_session->ping();
}

// Datasets closed by the disconnect are not opened again here.
void TZConnection::Reconnect()
{
    Disconnect();
    Connect();
}

Platform::SqlDialect TZConnection::Dialect() const
{
    if (m_session) {
        return m_session->dialect();
    }
    // Before connecting, the protocol decides; an unknown one counts as SQLite, so SQL text can be
    // scanned for parameters without an error.
    return engineOf(m_protocol) == Engine::MariaDb ? Platform::SqlDialect::MariaDb : Platform::SqlDialect::Sqlite;
}

void* TZConnection::NativeHandle() const
{
    return m_session ? m_session->nativeHandle() : nullptr;
}

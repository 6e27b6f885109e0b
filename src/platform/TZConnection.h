#pragma once

#include "platform/SqlParameters.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

namespace Platform {
    class ZSession;
}

// The connection component of the database layer. The engine is chosen by Protocol when it
// connects: "sqlite-3" or "sqlite" for SQLite, "MariaDB-5", "mariadb" or "mysql" for MariaDB
// (compared without regard to case). The client library is loaded from LibraryLocation, or the
// platform's default library when that is empty. Failures are thrown as Exception.
class TZConnection : public QObject
{
    Q_OBJECT
public:
    explicit TZConnection(QObject* owner = nullptr);
    ~TZConnection() override;

    // Changing one of these values on an open connection closes it, so that the next connect
    // uses the new value; setting the value it already has changes nothing.
    QString HostName() const { return m_hostName; }
    void SetHostName(const QString& value);
    QString Database() const { return m_database; }
    void SetDatabase(const QString& value);
    QString User() const { return m_user; }
    void SetUser(const QString& value);
    QString Password() const { return m_password; }
    void SetPassword(const QString& value);
    QString Protocol() const { return m_protocol; }
    void SetProtocol(const QString& value);
    // Throws the connect's own failure for a protocol no engine answers to.
    void RequireKnownProtocol() const;
    QString LibraryLocation() const { return m_libraryLocation; }
    void SetLibraryLocation(const QString& value);
    int Port() const { return m_port; }
    void SetPort(int value);

    // Lines "name=value", read when the connection opens: "foreign_keys=TRUE" (SQLite enforces
    // foreign keys), "codepage=utf8mb4" (MariaDB character set); "codepage=UTF8" and
    // "AutoEncodeStrings=ON" keep UTF-8, which both engines use anyway.
    QStringList& Properties() { return m_properties; }
    const QStringList& Properties() const { return m_properties; }

    bool Connected() const { return m_session != nullptr; }
    void SetConnected(bool value);
    void Connect();
    void Disconnect();
    // True when the server answers (SQLite: when the connection is open).
    bool Ping();
    // Closes and opens the connection again with the current values.
    void Reconnect();

    // For the layer's datasets and the tool's low-level work: the open session, or null.
    std::shared_ptr<Platform::ZSession> Session() const { return m_session; }
    Platform::SqlDialect Dialect() const;
    // sqlite3* or MYSQL* of the open connection, or null.
    void* NativeHandle() const;

Q_SIGNALS:
    // Emitted before the connection closes; datasets on it close themselves.
    void disconnecting();

private:
    void changeValue(QString& field, const QString& value);

    QString m_hostName;
    QString m_database;
    QString m_user;
    QString m_password;
    QString m_protocol;
    QString m_libraryLocation;
    int m_port = 0;
    QStringList m_properties;
    std::shared_ptr<Platform::ZSession> m_session;
};

#pragma once

#include "base/Exception.h"

#include "platform/SqlParameters.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

// The engine side of TZConnection and TZQuery: one session per connection, one statement per
// open or execution. Every failure is thrown as Exception with the engine's own message in it.
namespace Platform {
    class ZStatement
    {
    public:
        virtual ~ZStatement() = default;

        // Number of "?" markers the engine found in the statement.
        virtual int parameterCount() const = 0;
        // One value per marker, in order: a null QVariant binds NULL, integers bind as integers,
        // QByteArray as a blob and everything else as text.
        virtual void bind(const QList<QVariant>& values) = 0;
        // True when the statement produces rows (a select), known before it runs.
        virtual bool returnsRows() const = 0;
        // Runs it. A statement without rows is complete afterwards; rows are then read by fetch.
        virtual void execute() = 0;
        virtual QStringList columnNames() const = 0;
        // Reads the next row; false at the end.
        virtual bool fetch(QList<QVariant>& row) = 0;
        virtual qint64 affectedRows() const = 0;
    };

    class ZSession
    {
    public:
        virtual ~ZSession() = default;

        virtual std::unique_ptr<ZStatement> prepare(const QString& sql) = 0;
        virtual bool ping() = 0;
        virtual SqlDialect dialect() const = 0;
        // sqlite3* or MYSQL*, for the tool's own low-level work (online backup) and for tests.
        virtual void* nativeHandle() const = 0;
    };

    struct ZConnectSettings
    {
        QString hostName;
        QString database;
        QString user;
        QString password;
        QString libraryLocation;
        int port = 0;
        QStringList properties;
    };

    // The value of the last property line "name=value" (name compared without regard to case).
    QString propertyValue(const QStringList& properties, const QString& name, bool* found = nullptr);

    std::shared_ptr<ZSession> openSqliteSession(const ZConnectSettings& settings);
    // On a Galera cluster node, the session is opened only when the node is Synced in the Primary
    // component (else ClusterNodeNotReady), and its reads wait for everything committed anywhere in
    // the cluster before them (wsrep_sync_wait).
    std::shared_ptr<ZSession> openMariaDbSession(const ZConnectSettings& settings);
    // A cluster node that must not serve the tool now: the text says why and what to do.
    class ClusterNodeNotReady : public Exception
    {
    public:
        using Exception::Exception;
    };
    // The server's error as the user reads it: a cluster's error (a node not ready, out of the
    // Primary component, a write set refused, a certification conflict) is told in Portuguese with
    // what to do, the server's own words after it; others are the server's words.
    QString mariaDbFailureText(unsigned int code, const QString& engineMessage);
    // The server's numbers of the sessions this process has open now: the tool's own, not a voting
    // computer's.
    QList<qulonglong> ownMariaDbSessions();
} // namespace Platform

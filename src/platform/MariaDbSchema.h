#pragma once

#include "platform/ZDriver.h"
#include "base/Exception.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

namespace Platform {
    struct MariaDbApi;

    // What a value of a column is, as far as a copy between the engines cares.
    enum class ValueKind
    {
        Integer,
        Real,
        Text,
        Blob,
        Temporal,
        Decimal, // exact: carried as text
    };

    // The kind of a server column from its information_schema DATA_TYPE.
    ValueKind serverValueKind(const QString& dataType);
    // SQLite's affinity rules on a declared type: "INTEGER", "TEXT", "BLOB", "REAL" or "NUMERIC".
    QString sqliteAffinity(const QString& declaredType);
    // True when values stored under a column of the SQLite declared type load into a server column of kind.
    bool fitsServerColumn(ValueKind kind, const QString& declaredType);

    // A name the server gave, quoted for its SQL (`a``b`) or for SQLite's ("a""b").
    QString serverName(const QString& name);
    QString sqliteName(const QString& name);

    // The statements that bound how long a session waits for a table another session holds (LOCK
    // TABLES, a change of the table) and for a row, instead of the server's defaults (a day, 50 s):
    // a vote holds its locks for milliseconds, so a longer hold is a program that keeps them.
    QStringList lockWaitBounds(int seconds);

    struct ServerColumn
    {
        QString name;
        QString dataType; // "int", "varchar", ...
        QString columnType; // "int(11)", "varchar(20)", ...
        bool nullable = true;
        bool autoIncrement = false;
        ValueKind kind = ValueKind::Text;
        // information_schema's COLUMN_DEFAULT: a quoted literal, a bare number or expression, the text
        // NULL; a null QString when the column has no default.
        QString defaultValue;
    };

    // An index other than the primary key.
    struct ServerIndex
    {
        QString name;
        bool unique = false;
        QStringList columns;
        bool plain = true; // false for full-text and spatial indexes
    };

    struct ServerForeignKey
    {
        QString name;
        QStringList columns;
        QString referencedSchema; // empty for the session's schema
        QString referencedTable;
        QStringList referencedColumns;
        QString onUpdate; // RESTRICT, CASCADE, SET NULL, NO ACTION, SET DEFAULT
        QString onDelete;
    };

    struct ServerTable
    {
        QString name;
        QList<ServerColumn> columns;
        QStringList primaryKey;
        qint64 nextAutoIncrement = 0; // 0 when the table has no automatic numbering
        qint64 estimatedRows = 0; // the server's estimate (InnoDB's may be far off): for progress only
        QList<ServerIndex> indexes;
        QList<ServerForeignKey> foreignKeys;
    };

    struct ServerTrigger
    {
        QString name;
        QString table;
        QString statement; // SHOW CREATE TRIGGER's SQL Original Statement
        QString sqlMode;
        QString characterSetClient;
        QString collationConnection;
        QString definer;
    };

    // A foreign key of a table in another schema that refers to a table of the session's schema.
    struct ForeignReference
    {
        QString schema;
        QString table;
        QString name;
        QString referencedTable;
    };

    // One session on the election schema of a MariaDB server. Statements without rows go through the
    // text protocol, so that the server's error number is known; rows are read through ZStatement.
    class MariaDbServerSession
    {
    public:
        // The server's error for a statement, with its number.
        class Failure : public Exception
        {
        public:
            Failure(unsigned int number, const QString& message)
                : Exception(message)
                , number(number)
            {
            }
            unsigned int number;
        };

        static constexpr unsigned int LockWaitTimeout = 1205;

        // Throws Exception (Portuguese) when the server cannot be reached.
        explicit MariaDbServerSession(const ZConnectSettings& settings);

        // Runs a statement; its result rows, if any, are dropped. Throws Failure.
        void exec(const QString& sql);
        // Runs lockWaitBounds(seconds): a wait past them fails with LockWaitTimeout.
        void boundLockWaits(int seconds);
        // Rows of a query whose values are bound to its "?" markers. Throws Exception.
        QList<QList<QVariant>> rows(const QString& sql, const QList<QVariant>& values = {});
        std::unique_ptr<ZStatement> prepare(const QString& sql) { return m_session->prepare(sql); }
        // Reads the rows of a query one by one as the server sends them, as text (a null pointer for NULL),
        // without a cursor on the server. Throws Failure; what row throws ends the reading.
        using RowReader = std::function<void(const char* const* values, const unsigned long* lengths)>;
        void stream(const QString& sql, const RowReader& row);

        // The base tables of the session's schema, in name order, with their columns and keys.
        QList<ServerTable> tables();
        // The schema the session works in, and the account the server took the session for.
        QString database();
        QString currentUser();
        // The triggers of the session's schema, in the order they fire.
        QList<ServerTrigger> triggers();
        // Foreign keys from other schemas into the session's schema.
        QList<ForeignReference> referencesFromOtherSchemas();

        // Where the other sessions on this schema come from ("user@host"), this process's own left
        // out: a voting computer connected now, idle or not. The server shows other accounts'
        // sessions only to an account with the PROCESS privilege. On a Galera cluster every node is
        // asked (with the same account, at its address in wsrep_incoming_addresses): a voting
        // computer on another node writes the same election. Throws Exception when a node cannot be asked.
        QStringList othersOnSchema();

        // True when the server is a node of a Galera cluster (wsrep_on).
        bool onCluster();

        // False once the connection is lost (the client library knows it at once after a failure
        // that lost it; it never reconnects by itself).
        bool alive() { return m_session->ping(); }
        // The server's number for this session, as KILL and the process list name it.
        qulonglong connectionId() const { return m_connectionId; }
        // The largest statement with its values the server takes (max_allowed_packet), in bytes.
        qint64 packetLimit();

    private:
        // The server's last error on the session handle, in the user's words.
        Failure failure(void* handle) const;
        // The sessions on this schema on this server, but this one; leaveOut: those of this process.
        QStringList sessionsOnSchema(const QList<qulonglong>& leaveOut);
        QString status(const QString& variable);

        ZConnectSettings m_settings;

        std::shared_ptr<ZSession> m_session;
        std::shared_ptr<const MariaDbApi> m_api;
        qulonglong m_connectionId = 0;
    };
} // namespace Platform

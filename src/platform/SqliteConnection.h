#pragma once

#include "base/Exception.h"
#include "platform/SqliteApi.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace Platform {
    // One open SQLite database, for every piece of SQLite work: the tool's connection, the whole-file
    // copies and the election files a server copy writes or reads. It waits for other programs' locks
    // for SqliteBusyTimeoutMs and is closed on every way out. It holds no Qt object and nothing tied
    // to a thread, so a worker thread can own it; one thread at a time uses it.
    class SqliteConnection
    {
    public:
        // What the engine refused: the connection's lead text, then the engine's message.
        class Failure : public Exception
        {
        public:
            Failure(const QString& lead, int code, const QString& engineMessage)
                : Exception(lead + engineMessage)
                , code(code)
                , engineMessage(engineMessage)
            {
            }
            // Another program holds the lock.
            bool busy() const;
            // The file is no database SQLite can read.
            bool notADatabase() const;

            int code; // extended result code
            QString engineMessage;
        };

        // One prepared statement: exactly one SQL statement; values are bound to its "?" markers.
        class Statement
        {
        public:
            Statement(SqliteConnection& connection, const QString& sql);
            ~Statement();
            Statement(const Statement&) = delete;
            Statement& operator=(const Statement&) = delete;

            int parameterCount() const;
            // Null binds NULL, integers and booleans as integers, doubles as reals, QByteArray as a
            // blob, the rest as text.
            void bind(int index, const QVariant& value);
            // The same for values that arrive as bytes: text and blobs are copied.
            void bindNull(int index);
            void bindInteger(int index, qint64 value);
            void bindReal(int index, double value);
            void bindText(int index, const char* text, int length);
            void bindBlob(int index, const char* bytes, int length);

            // Next row; false at the end.
            bool next();
            // Runs it to its end and makes it ready to run again.
            void run();
            int columnCount() const;
            QStringList columnNames() const;
            // A column of the current row, by the engine's own storage class.
            QVariant value(int column) const;
            // The bytes of a text or blob column of the current row as stored (a text need not be UTF-8).
            QByteArray bytes(int column) const;

        private:
            void check(int code) const;

            SqliteConnection& m_connection;
            sqlite3_stmt* m_statement = nullptr;
        };

        // Opens path with flags (SQLITE_OPEN_READONLY or SQLITE_OPEN_READWRITE, with SQLITE_OPEN_CREATE
        // as wanted); lead comes before the engine's message in every Failure, this one included.
        SqliteConnection(std::shared_ptr<const SqliteApi> api, const QString& path, int flags,
                         const QString& lead = {});
        // An election file a server copy writes or reads, through the default library: every failure
        // names the file.
        SqliteConnection(const QString& path, int flags);
        ~SqliteConnection();
        SqliteConnection(const SqliteConnection&) = delete;
        SqliteConnection& operator=(const SqliteConnection&) = delete;

        void setFailureLead(const QString& lead) { m_lead = lead; }
        const SqliteApi& api() const { return *m_api; }
        sqlite3* handle() const { return m_db; }
        const QString& path() const { return m_path; }
        // SQLite's own handle of the main database file; null when it has none.
        sqlite3_file* file() const;
        // The engine's message for the connection's last call.
        QString message() const;
        // Rows changed by the last insert, update or delete.
        qint64 changes() const;

        // Runs every statement of sql, stepping through their rows.
        void exec(const QString& sql);
        // The same for a statement whose refusal the caller answers itself: false when refused.
        bool tryExec(const QString& sql);
        // Reads the first page of the schema: fails on a file that is not a database.
        void probe();
        // Starts a read transaction and reads the schema, which takes SQLite's shared lock until the
        // transaction ends; false when the engine refused.
        bool beginRead();
        // First column of the first row as text; a null text when there is no row.
        QString text(const QString& sql);
        // First column of each row, values bound to the markers in order.
        QList<QVariant> column(const QString& sql, const QList<QVariant>& values = {});
        // The journal mode in lower case ("delete", "wal", ...); empty when it cannot be read.
        QString journalMode();
        // The page size; SQLite's default when it cannot be read.
        qint64 pageSize();

    private:
        [[noreturn]] void fail(int code) const;

        std::shared_ptr<const SqliteApi> m_api;
        QString m_path;
        QString m_lead;
        sqlite3* m_db = nullptr;
    };
} // namespace Platform

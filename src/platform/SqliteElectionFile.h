#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace Platform {
    struct SqliteApi;

    // An SQLite election file that a server copy writes or reads, through the run-time loaded library.
    // Every failure is thrown as Exception with the engine's message.
    class SqliteElectionFile
    {
    public:
        // One prepared statement; values are bound to its "?" markers in order.
        class Statement
        {
        public:
            Statement(const SqliteElectionFile& file, const QString& sql);
            ~Statement();
            Statement(const Statement&) = delete;
            Statement& operator=(const Statement&) = delete;

            // Null binds NULL, integers as integers, doubles as reals, QByteArray as a blob, the rest as text.
            void bind(int index, const QVariant& value);
            // The same without a QVariant, for values read as bytes: text and blobs are copied.
            void bindNull(int index);
            void bindInteger(int index, qint64 value);
            void bindText(int index, const char* text, int length);
            void bindBlob(int index, const char* bytes, int length);
            // Runs an insert or the like to its end and makes the statement ready to run again.
            void run();
            // Next row; false at the end.
            bool next();
            // A column of the current row, by the engine's own storage class.
            QVariant value(int column) const;

        private:
            const SqliteElectionFile& m_file;
            sqlite3_stmt* m_statement = nullptr;
        };

        // flags: SQLITE_OPEN_READONLY or SQLITE_OPEN_READWRITE (with SQLITE_OPEN_CREATE as wanted).
        SqliteElectionFile(const QString& path, int flags);
        ~SqliteElectionFile();
        SqliteElectionFile(const SqliteElectionFile&) = delete;
        SqliteElectionFile& operator=(const SqliteElectionFile&) = delete;

        void exec(const QString& sql);
        // First column of each row of a query.
        QList<QVariant> column(const QString& sql, const QList<QVariant>& values = {});
        void close();

    private:
        [[noreturn]] void fail() const;

        std::shared_ptr<const SqliteApi> m_api;
        QString m_path;
        sqlite3* m_db = nullptr;
    };
} // namespace Platform

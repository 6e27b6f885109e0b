#pragma once

#include "platform/SqliteApi.h"

#include <QString>
#include <memory>

namespace Platform {
    // One open SQLite database for the whole-file copies, closed on every way out. It waits for
    // other programs' locks as long as the driver's sessions do.
    class SqliteHandle
    {
    public:
        // vfs: the name of the file system to open through; null for the library's default.
        SqliteHandle(std::shared_ptr<const SqliteApi> api, const QString& path, int flags, const char* vfs = nullptr);
        ~SqliteHandle();
        SqliteHandle(const SqliteHandle&) = delete;
        SqliteHandle& operator=(const SqliteHandle&) = delete;

        bool isOpen() const { return m_code == SQLITE_OK; }
        sqlite3* handle() const { return m_db; }
        const SqliteApi& api() const { return *m_api; }
        // SQLite's own handle of the main database file; null when it has none.
        sqlite3_file* file() const;
        const QString& path() const { return m_path; }
        // The last failure: extended code and the engine's message.
        int code() const { return m_code; }
        const QString& message() const { return m_message; }
        bool busy() const { return isBusy(m_code); }
        bool notADatabase() const;

        // Runs statements, stepping through every row; false with code() and message() set on failure.
        bool exec(const QString& sql);
        // Reads the first page of the schema: fails on a file that is not a database.
        bool probe();
        // The journal mode in lower case ("delete", "wal", ...); empty when it cannot be read.
        QString journalMode();
        qint64 pageSize();
        // First column of the first row as text; a null text, with code() and message() set, on failure.
        QString text(const QString& sql);

        static bool isBusy(int code);

    private:
        std::shared_ptr<const SqliteApi> m_api;
        QString m_path;
        sqlite3* m_db = nullptr;
        int m_code = SQLITE_OK;
        QString m_message;
    };
} // namespace Platform

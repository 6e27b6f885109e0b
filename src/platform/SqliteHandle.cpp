/*
 * Wraps one SQLite connection behind the function table in m_api: the constructor opens it, the
 * destructor closes it, and the queries between prepare, step and finalize their own statements. A
 * failed open does not throw; it leaves its code and message in m_code and m_message. exec and
 * text overwrite both on failure and leave them alone on success, so they describe the last
 * failure, not the last call. journalMode and pageSize record nothing and answer with a fallback
 * instead.
 */
#include "platform/SqliteHandle.h"

#include <QFile>

namespace Platform {
    SqliteHandle::SqliteHandle(std::shared_ptr<const SqliteApi> api, const QString& path, int flags, const char* vfs)
        : m_api(std::move(api))
        , m_path(path)
    {
        // SQLite usually hands back a connection even when the open fails. The message is read
        // from it below, and the destructor still has to close it.
        m_code = m_api->sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, vfs);
        if (m_code == SQLITE_OK) {
            m_api->sqlite3_busy_timeout(m_db, SqliteBusyTimeoutMs);
        } else {
            m_message = m_api->message(m_db);
        }
    }

    SqliteHandle::~SqliteHandle()
    {
        if (m_db) {
            m_api->sqlite3_close_v2(m_db);
        }
    }

    sqlite3_file* SqliteHandle::file() const
    {
        sqlite3_file* file = nullptr;
        // A database without a real file, such as one in memory, can report a file whose pMethods
        // is null; calling through it would crash, so callers get null.
        if (m_api->sqlite3_file_control(m_db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file
            || !file->pMethods) {
            return nullptr;
        }
        return file;
    }

    bool SqliteHandle::isBusy(int code)
    {
        // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT is 517, and
        // 517 & 0xff is 5, SQLITE_BUSY.
        const int primary = code & 0xff;
        return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
    }

    bool SqliteHandle::notADatabase() const
    {
        const int primary = m_code & 0xff;
        return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
    }

    bool SqliteHandle::exec(const QString& sql)
    {
        const QByteArray text = sql.toUtf8();
        const char* tail = text.constData();
        while (tail && *tail) {
            sqlite3_stmt* statement = nullptr;
            // Prepare compiles one statement and moves tail past it, which drives the loop.
            // Trailing blanks or a comment give SQLITE_OK with a null statement, which is skipped.
            int rc = m_api->sqlite3_prepare_v2(m_db, tail, -1, &statement, &tail);
            if (rc == SQLITE_OK && statement) {
                do {
                    rc = m_api->sqlite3_step(statement);
                } while (rc == SQLITE_ROW);
                if (rc == SQLITE_DONE) {
                    rc = SQLITE_OK;
                }
            }
            if (rc != SQLITE_OK) {
                // Taken before the finalize, while the connection still reports this statement's
                // error.
                m_code = m_api->sqlite3_extended_errcode(m_db);
                m_message = m_api->message(m_db);
            }
            m_api->sqlite3_finalize(statement);
            if (rc != SQLITE_OK) {
                return false;
            }
        }
        return true;
    }

    bool SqliteHandle::probe()
    {
        // Opening alone does not read the file; a query on the schema does, so a wrong header or a
        // lock shows up here.
        return exec(QStringLiteral("select count(*) from sqlite_master"));
    }

    QString SqliteHandle::journalMode()
    {
        sqlite3_stmt* statement = nullptr;
        QString mode;
        if (m_api->sqlite3_prepare_v2(m_db, "pragma journal_mode", -1, &statement, nullptr) == SQLITE_OK
            && m_api->sqlite3_step(statement) == SQLITE_ROW) {
            mode = QString::fromUtf8(reinterpret_cast<const char*>(m_api->sqlite3_column_text(statement, 0))).toLower();
        }
        m_api->sqlite3_finalize(statement);
        return mode;
    }

    qint64 SqliteHandle::pageSize()
    {
        sqlite3_stmt* statement = nullptr;
        qint64 size = 4096;
        if (m_api->sqlite3_prepare_v2(m_db, "pragma page_size", -1, &statement, nullptr) == SQLITE_OK
            && m_api->sqlite3_step(statement) == SQLITE_ROW) {
            size = m_api->sqlite3_column_int64(statement, 0);
        }
        m_api->sqlite3_finalize(statement);
        return size;
    }

    QString SqliteHandle::text(const QString& sql)
    {
        const QByteArray utf8 = sql.toUtf8();
        sqlite3_stmt* statement = nullptr;
        QString value;
        int rc = m_api->sqlite3_prepare_v2(m_db, utf8.constData(), -1, &statement, nullptr);
        if (rc == SQLITE_OK && statement) {
            rc = m_api->sqlite3_step(statement);
            if (rc == SQLITE_ROW) {
                const auto* column = reinterpret_cast<const char*>(m_api->sqlite3_column_text(statement, 0));
                // An SQL NULL becomes an empty but non-null text, so the isNull test below does
                // not take it for a failure. A query without rows does leave value null.
                value = QString::fromUtf8(column ? column : "");
            }
        }
        if (value.isNull()) {
            m_code = m_api->sqlite3_extended_errcode(m_db);
            m_message = m_api->message(m_db);
        }
        m_api->sqlite3_finalize(statement);
        return value;
    }
} // namespace Platform

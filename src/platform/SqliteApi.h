#pragma once

#include <QString>
#include <memory>
#include <sqlite3.h>

namespace Platform {
    // How long a statement or a copy waits for a lock held by another program (the voting program)
    // before it fails with "database is locked".
    inline constexpr int SqliteBusyTimeoutMs = 5000;

    // Every SQLite function the tool calls, with the prototype taken from the library's own header.
#define VIRAVOZEDAVEROV_SQLITE_FUNCTIONS(X)                                                                            \
    X(sqlite3_libversion)                                                                                              \
    X(sqlite3_open_v2)                                                                                                 \
    X(sqlite3_close_v2)                                                                                                \
    X(sqlite3_errmsg)                                                                                                  \
    X(sqlite3_errcode)                                                                                                 \
    X(sqlite3_extended_errcode)                                                                                        \
    X(sqlite3_errstr)                                                                                                  \
    X(sqlite3_exec)                                                                                                    \
    X(sqlite3_free)                                                                                                    \
    X(sqlite3_busy_timeout)                                                                                            \
    X(sqlite3_db_config)                                                                                               \
    X(sqlite3_progress_handler)                                                                                        \
    X(sqlite3_db_filename)                                                                                             \
    X(sqlite3_db_readonly)                                                                                             \
    X(sqlite3_get_autocommit)                                                                                          \
    X(sqlite3_changes)                                                                                                 \
    X(sqlite3_file_control)                                                                                            \
    X(sqlite3_prepare_v2)                                                                                              \
    X(sqlite3_finalize)                                                                                                \
    X(sqlite3_reset)                                                                                                   \
    X(sqlite3_step)                                                                                                    \
    X(sqlite3_sql)                                                                                                     \
    X(sqlite3_stmt_status)                                                                                             \
    X(sqlite3_bind_parameter_count)                                                                                    \
    X(sqlite3_bind_text)                                                                                               \
    X(sqlite3_bind_int)                                                                                                \
    X(sqlite3_bind_int64)                                                                                              \
    X(sqlite3_bind_double)                                                                                             \
    X(sqlite3_bind_blob)                                                                                               \
    X(sqlite3_bind_null)                                                                                               \
    X(sqlite3_clear_bindings)                                                                                          \
    X(sqlite3_column_count)                                                                                            \
    X(sqlite3_column_name)                                                                                             \
    X(sqlite3_column_type)                                                                                             \
    X(sqlite3_column_int64)                                                                                            \
    X(sqlite3_column_double)                                                                                           \
    X(sqlite3_column_text)                                                                                             \
    X(sqlite3_column_blob)                                                                                             \
    X(sqlite3_column_bytes)                                                                                            \
    X(sqlite3_backup_init)                                                                                             \
    X(sqlite3_backup_step)                                                                                             \
    X(sqlite3_backup_finish)                                                                                           \
    X(sqlite3_backup_remaining)                                                                                        \
    X(sqlite3_backup_pagecount)                                                                                        \
    X(sqlite3_sleep)

    // The SQLite client library, loaded at run time. Call through the members:
    // api->sqlite3_open_v2(...). One table per library path, loaded once and kept for the whole run.
    struct SqliteApi
    {
#define VIRAVOZEDAVEROV_SQLITE_MEMBER(name) decltype(&::name) name = nullptr;
        VIRAVOZEDAVEROV_SQLITE_FUNCTIONS(VIRAVOZEDAVEROV_SQLITE_MEMBER)
#undef VIRAVOZEDAVEROV_SQLITE_MEMBER

        // The path the library was loaded from (the default library when the location was empty).
        QString path;

        // Loads the library at location (empty: the platform's default SQLite library).
        // Throws Exception with a Portuguese message naming the path when it cannot be loaded
        // or lacks a function.
        static std::shared_ptr<const SqliteApi> load(const QString& location);

        // The engine's message for an open handle, as text.
        QString message(sqlite3* db) const;
        // The engine's text for a result code; a full disk in the user's words.
        QString codeMessage(int code) const;
        // For a lock, what happened and what to do in Portuguese first, the engine's words after it.
        static QString inUseFirst(int code, const QString& engineText);
    };
} // namespace Platform

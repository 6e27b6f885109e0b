/*
 * Describes the MariaDB client as a struct of function pointers, filled at run time from one list
 * of names. The list is expanded once here to declare the members and once in load to look each of
 * them up, so the two cannot drift apart. Callers get a table from load, shared and read-only, and
 * call through its members, for example api->mysql_ping(mysql). Adding a name to the list is
 * enough to make a function callable, but it also makes it required: load throws for a library
 * that lacks it.
 */
#pragma once

#include <QString>
#include <mariadb/mysql.h>
#include <memory>

namespace Platform {
    // Every MariaDB Connector/C function the tool calls, with the prototype from the library's own
    // header. mysql_library_init is a macro there; its function is mysql_server_init.
#define VIRAVOZEDAVEROV_MARIADB_FUNCTIONS(X)                                                                           \
    X(mysql_server_init)                                                                                               \
    X(mysql_get_client_info)                                                                                           \
    X(mysql_init)                                                                                                      \
    X(mysql_options)                                                                                                   \
    X(mysql_real_connect)                                                                                              \
    X(mysql_close)                                                                                                     \
    X(mysql_error)                                                                                                     \
    X(mysql_errno)                                                                                                     \
    X(mysql_ping)                                                                                                      \
    X(mysql_thread_id)                                                                                                 \
    X(mysql_character_set_name)                                                                                        \
    X(mysql_real_query)                                                                                                \
    X(mysql_store_result)                                                                                              \
    X(mysql_use_result)                                                                                                \
    X(mysql_fetch_row)                                                                                                 \
    X(mysql_fetch_lengths)                                                                                             \
    X(mysql_free_result)                                                                                               \
    X(mysql_num_fields)                                                                                                \
    X(mysql_fetch_field_direct)                                                                                        \
    X(mysql_stmt_init)                                                                                                 \
    X(mysql_stmt_prepare)                                                                                              \
    X(mysql_stmt_attr_set)                                                                                             \
    X(mysql_stmt_param_count)                                                                                          \
    X(mysql_stmt_field_count)                                                                                          \
    X(mysql_stmt_bind_param)                                                                                           \
    X(mysql_stmt_execute)                                                                                              \
    X(mysql_stmt_result_metadata)                                                                                      \
    X(mysql_stmt_bind_result)                                                                                          \
    X(mysql_stmt_fetch)                                                                                                \
    X(mysql_stmt_fetch_column)                                                                                         \
    X(mysql_stmt_free_result)                                                                                          \
    X(mysql_stmt_affected_rows)                                                                                        \
    X(mysql_stmt_error)                                                                                                \
    X(mysql_stmt_errno)                                                                                                \
    X(mysql_stmt_close)

    // The MariaDB client library, loaded at run time; one table per library path, loaded once
    // (and its mysql_server_init run once) and kept for the whole run.
    struct MariaDbApi
    {
// For mysql_ping this gives decltype(&::mysql_ping) mysql_ping = nullptr, a pointer with the
// header's exact prototype, so a call with wrong arguments does not compile. The leading :: is
// needed because the member has the same name as the global function. decltype only reads the type
// and never uses the function, so this line asks nothing of the linker.
#define VIRAVOZEDAVEROV_MARIADB_MEMBER(name) decltype(&::name) name = nullptr;
        // The members are null until load fills them, so a table made by hand must not be called
        // through. Inside this struct's methods a listed name means the member, which hides the
        // global function; a name missing from the list would mean the header's function instead
        // and need the library at link time.
        VIRAVOZEDAVEROV_MARIADB_FUNCTIONS(VIRAVOZEDAVEROV_MARIADB_MEMBER)
#undef VIRAVOZEDAVEROV_MARIADB_MEMBER

        QString path;

        // Loads the library at location (empty: the platform's default MariaDB library).
        // Throws Exception with a Portuguese message naming the path.
        static std::shared_ptr<const MariaDbApi> load(const QString& location);

        // The last error of a connection, copied into a QString, so it outlives later calls on the
        // handle. A null handle gives "out of memory", since mysql_init returns null only when it
        // cannot allocate.
        QString message(MYSQL* mysql) const;
        // The same for a statement, which keeps its own error apart from its connection's. A bare
        // nullptr fits both overloads and does not compile; pass a typed pointer.
        QString message(MYSQL_STMT* stmt) const;
    };
} // namespace Platform

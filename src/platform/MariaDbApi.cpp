/*
 * Fills one table of client functions per library path and hands the same shared table to later
 * callers. A first request opens the library, looks up each listed function by name, runs the
 * library's own start-up and only then stores the table; the message methods turn a handle's last
 * error into text.
 */
#include "platform/MariaDbApi.h"

#include "base/Exception.h"
#include "platform/LibraryLoader.h"
#include "platform/PlatformConstants.h"

#include <QHash>
#include <mutex>

namespace Platform {
    std::shared_ptr<const MariaDbApi> MariaDbApi::load(const QString& location)
    {
        static std::mutex mutex;
        static QHash<QString, std::shared_ptr<const MariaDbApi>> loaded;

        const QString path = location.isEmpty() ? MariaDbLibrary : location;
        // Held through the whole load, so a second thread asking for the same path waits and then
        // finds the finished table.
        std::lock_guard<std::mutex> lock(mutex);
        if (auto found = loaded.value(path)) {
            return found;
        }
        void* handle = openLibrary(path);
        auto api = std::make_shared<MariaDbApi>();
        api->path = path;
#define VIRAVOZEDAVEROV_MARIADB_RESOLVE(name)                                                                          \
    api->name = reinterpret_cast<decltype(&::name)>(librarySymbol(handle, #name, path));
        VIRAVOZEDAVEROV_MARIADB_FUNCTIONS(VIRAVOZEDAVEROV_MARIADB_RESOLVE)
#undef VIRAVOZEDAVEROV_MARIADB_RESOLVE
        // mysql_init would do this implicitly, but not thread-safely; do it once, here.
        if (api->mysql_server_init(0, nullptr, nullptr) != 0) {
            throw Exception(
                QStringLiteral("Não foi possível iniciar a biblioteca do banco de dados %1.").arg(path));
        }
        // Stored last: an exception above leaves no entry, and the next call for this path starts
        // over.
        loaded.insert(path, api);
        return api;
    }

    QString MariaDbApi::message(MYSQL* mysql) const
    {
        return mysql ? QString::fromUtf8(mysql_error(mysql)) : QStringLiteral("out of memory");
    }

    QString MariaDbApi::message(MYSQL_STMT* stmt) const
    {
        return stmt ? QString::fromUtf8(mysql_stmt_error(stmt)) : QStringLiteral("out of memory");
    }
} // namespace Platform

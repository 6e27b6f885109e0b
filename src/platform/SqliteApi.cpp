/*
 * Loads the SQLite library at run time and turns its result codes into text for the user. load
 * fills one table of function pointers per path and hands out shared pointers to it; message and
 * codeMessage call through that table and pass lock errors through inUseFirst.
 */
#include "platform/SqliteApi.h"

#include "base/SystemReason.h"
#include "platform/LibraryLoader.h"
#include "platform/PlatformConstants.h"

#include <QHash>
#include <cerrno>
#include <mutex>

namespace Platform {
    std::shared_ptr<const SqliteApi> SqliteApi::load(const QString& location)
    {
        static std::mutex mutex;
        static QHash<QString, std::shared_ptr<const SqliteApi>> loaded;

        // The default is put in before the lookup, so an empty location and the default path share
        // one entry.
        const QString path = location.isEmpty() ? DefaultSqliteLibrary : location;
        std::lock_guard<std::mutex> lock(mutex);
        if (auto found = loaded.value(path)) {
            return found;
        }
        void* handle = openLibrary(path);
        auto api = std::make_shared<SqliteApi>();
        api->path = path;
#define VIRAVOZEDAVEROV_SQLITE_RESOLVE(name)                                                                           \
    api->name = reinterpret_cast<decltype(&::name)>(librarySymbol(handle, #name, path));
        VIRAVOZEDAVEROV_SQLITE_FUNCTIONS(VIRAVOZEDAVEROV_SQLITE_RESOLVE)
#undef VIRAVOZEDAVEROV_SQLITE_RESOLVE
        loaded.insert(path, api);
        return api;
    }

    QString SqliteApi::message(sqlite3* db) const
    {
        // sqlite3_open_v2 leaves a null handle when it cannot allocate one, so there is no handle
        // to ask.
        if (!db) {
            return QStringLiteral("out of memory");
        }
        const int code = sqlite3_errcode(db);
        if ((code & 0xff) == SQLITE_FULL) {
            return codeMessage(code);
        }
        return inUseFirst(code, QString::fromUtf8(sqlite3_errmsg(db)));
    }

    QString SqliteApi::codeMessage(int code) const
    {
        if ((code & 0xff) == SQLITE_FULL) {
            return SystemReason::of(ENOSPC);
        }
        return inUseFirst(code, QString::fromUtf8(sqlite3_errstr(code)));
    }

    // The low byte of an extended code is the primary one: 517 (SQLITE_BUSY_SNAPSHOT) & 0xff is 5,
    // SQLITE_BUSY.
    QString SqliteApi::inUseFirst(int code, const QString& engineText)
    {
        // The engine's English words alone do not tell the user what to do about a lock.
        if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED) {
            return QStringLiteral("O banco de dados está em uso por outro programa. Feche a Vavo Dizoviz (botão "
                                  "\"Encerrar Todas\") e tente novamente.")
                + QChar(13) + engineText;
        }
        return engineText;
    }
} // namespace Platform

#pragma once

#include "platform/DatabaseCopy.h"
#include "platform/SqliteApi.h"

#include <QString>
#include <memory>

namespace Platform {
    // The import at the disk's limit: the tool's own whole copy of the picked file takes the
    // database's name by one rename, and the replaced file stays whole under a second name in the
    // backup folder (a hard link). A crash leaves the name on the old file or on the new one.
    //
    // It runs only when it can prove that nobody else would keep using the old file: no other
    // process has the database open (every process looked at), this process holds it only through
    // the one SQLite connection that has just rolled back any hot journal and holds SQLite's
    // exclusive lock, the database is in a rollback-journal mode with no journal beside it, and it
    // is a file of its own (not a link). Otherwise it returns false having changed nothing, and the
    // caller restores inside SQLite's transaction.
    //
    // replacement: whole, flushed, with no journal, in the database's folder. safetyCopy: the name
    // for the replaced file (numbered like AtomicFile::commitAsNew when taken), or empty when the
    // caller already kept a copy; keptAs, when given, gets the name the safety copy got. A failure
    // after which the import must stop is thrown as Exception.
    bool swapInWhenAlone(const std::shared_ptr<const SqliteApi>& api, const QString& database,
                         const QString& replacement, const QString& safetyCopy,
                         const IDatabaseCopy::Progress& progress, QString* keptAs = nullptr);

    // True when a hard link can join the two names (same mounted file system).
    bool sameMount(const QString& a, const QString& b);
} // namespace Platform

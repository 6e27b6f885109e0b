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
    // It runs only under a write lease on the database (WriteLease): the kernel grants it only while
    // no open description of the file exists anywhere, this process's included, and holds off every
    // open() until the rename is done. The database must also be in a rollback-journal mode with no
    // journal beside it, a file of one name (not a link, no second hard link), and the new file must
    // take its owner, group, mode, access lists and extended attributes. Otherwise it returns false
    // having changed nothing, and the caller restores inside SQLite's transaction.
    //
    // replacement: whole, flushed, with no journal, in the database's folder. safetyCopy: the name
    // for the replaced file (numbered like AtomicFile::commitAsNew when taken), or empty when the
    // caller already kept a copy; keptAs, when given, gets the name the safety copy got. progress is
    // told twice while the lease is held, before and after the rename, and must return at once. When someone opened the old file meanwhile (they read the
    // old election), *warning says what the user must do; the import itself is done. A failure
    // after which the import must stop is thrown as Exception.
    bool swapInWhenAlone(const std::shared_ptr<const SqliteApi>& api, const QString& database,
                         const QString& replacement, const QString& safetyCopy,
                         const IDatabaseCopy::Progress& progress, QString* warning, QString* keptAs = nullptr);

    // The warning of swapInWhenAlone: the old database was opened during the swap.
    QString reopenedOldFile(const QString& database);

    // True when a hard link can join the two names (same mounted file system).
    bool sameMount(const QString& a, const QString& b);
} // namespace Platform

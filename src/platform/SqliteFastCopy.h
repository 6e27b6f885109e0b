#pragma once

#include "platform/DatabaseCopy.h"
#include "platform/SqliteConnection.h"

namespace Platform {
    // The copy of a database in a rollback-journal mode, as fast as cp, into the empty file
    // temporary: the file is copied up to stepBytes at a time (less on a slow disk, so that a
    // step stays short), each step under SQLite's shared lock, so
    // no program writes the file during a step; between steps the voting program can commit, and a
    // commit starts the copy again, as the backup API does.
    // Returns false, having left temporary empty, when this does not apply (WAL mode, no lock, the
    // file cannot be read, written to all the time, or a system without this copy): the caller then
    // copies through the backup API. Returns true when it ran; failure is set when writing failed.
    bool copyUnderReadLock(SqliteConnection& source, const QString& temporary, qint64 stepBytes,
                           const IDatabaseCopy::Progress& progress, QString* failure);
} // namespace Platform

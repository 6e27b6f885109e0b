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

    // The bytes of source's database file into the empty file temporary, while source holds the lock
    // that keeps every other program from reading or writing it (a rollback-journal mode): the file
    // then is the whole database. Reads through SQLite's own handle, so no lock of the process is
    // dropped. False with failure set.
    bool copyHeldDatabase(SqliteConnection& source, const QString& temporary, const IDatabaseCopy::Progress& progress,
                          QString* failure);
} // namespace Platform

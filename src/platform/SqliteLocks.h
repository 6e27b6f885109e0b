#pragma once

#include <QString>

namespace Platform {
    // SQLite's shared lock on a database file, taken without SQLite opening the file: while it is
    // held no program commits to the database (rollback journal) and, when its -shm file is there,
    // no program writes or checkpoints its WAL. Held by the open file itself, not by the process,
    // so opening and closing the file elsewhere in this process keeps it. A writer in the middle
    // of a transaction is waited for, as SQLite's busy wait does (SqliteBusyTimeoutMs).
    class SqliteReadLock
    {
    public:
        enum class State
        {
            Held,
            Busy, // another program kept writing for the whole wait
            Unavailable // this system or file system has no such lock: nothing is held
        };

        explicit SqliteReadLock(const QString& database);
        ~SqliteReadLock();
        SqliteReadLock(const SqliteReadLock&) = delete;
        SqliteReadLock& operator=(const SqliteReadLock&) = delete;

        State state() const { return m_state; }

        // What one attempt at the locks came to.
        enum class Got
        {
            Lock,
            Conflict, // another program holds a lock that excludes it
            NoLocks // the file system or the system has no such lock
        };

    private:
        Got tryLock();
        void release();

        QString m_database;
        int m_file = -1;
        int m_shm = -1;
        State m_state = State::Unavailable;
    };
} // namespace Platform

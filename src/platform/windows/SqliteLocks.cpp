#include "platform/SqliteLocks.h"

namespace Platform {
    // Not on Windows: the caller's look at the file after the copy is what finds a writer there.
    SqliteReadLock::SqliteReadLock(const QString& database)
        : m_database(database)
    {
    }

    SqliteReadLock::~SqliteReadLock() = default;

    SqliteReadLock::Got SqliteReadLock::tryLock()
    {
        return Got::NoLocks;
    }

    void SqliteReadLock::release() { }
} // namespace Platform

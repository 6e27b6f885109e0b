#include "platform/SqliteFastCopy.h"

namespace Platform {
    // Without a way to reach SQLite's own descriptor the backup API is the copy.
    bool copyUnderReadLock(SqliteConnection&, const QString&, qint64, const IDatabaseCopy::Progress&, QString*)
    {
        return false;
    }
} // namespace Platform

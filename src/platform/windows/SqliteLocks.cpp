#include "platform/SqliteLocks.h"

namespace Platform {
    bool sqliteWriterActive(const QString&)
    {
        // Windows refuses to read a range another program locked: the copy itself then fails.
        return false;
    }
} // namespace Platform

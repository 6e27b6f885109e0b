#include "platform/FileHolders.h"

namespace Platform {
    // No portable way to see other processes' open files: nobody can promise a file is free.
    bool onlyThisProcessHolds(const QString&, int)
    {
        return false;
    }
} // namespace Platform

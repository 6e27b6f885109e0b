#include "platform/RunningPrograms.h"

namespace Platform {
    // No portable way to list processes.
    std::optional<QList<RunningProgram>> programsNamed(const QString&)
    {
        return std::nullopt;
    }
} // namespace Platform

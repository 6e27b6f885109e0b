#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace Platform {
    // A running process as the system lists it.
    struct RunningProgram
    {
        qint64 pid = 0;
        QString user; // its owner's account name, or the number when the account has no name
        bool otherUser = false; // owned by another account than this process's
    };

    // The processes whose name begins with prefix, as the kill step matches them; ended ones
    // waiting for their parent (zombies) are left out. Empty optional where the system cannot
    // list processes: then nobody can tell whether one remains.
    std::optional<QList<RunningProgram>> programsNamed(const QString& prefix);
} // namespace Platform

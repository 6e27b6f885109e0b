#pragma once

#include "base/Progress.h"

#include <QString>

// The look "Encerrar Todas" takes after its kill step: a copy of the voting program that another
// account opened survives a kill from this one, and must not be reported as closed.
namespace CloseVotingPrograms {
    // How long the look waits for copies this account ended to go.
    constexpr int EndingWaitMs = 2000;

    // On the worker thread, once the kill step has ended. Returns what the user must read when a
    // copy remains; empty when none does, or when the system cannot list its processes.
    QString LookAgain(IProgress& progress);
} // namespace CloseVotingPrograms

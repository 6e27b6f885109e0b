#pragma once

#include "BenchTable.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <sys/types.h>

// Child processes of the benchmark: started without a shell, timed from fork to exit, their peak
// memory taken from wait4.
namespace BenchProcess {
    using Clock = std::chrono::steady_clock;

    double msSince(Clock::time_point start);
    // Ends the benchmark with the reason.
    [[noreturn]] void fail(const QString& what);

    struct Outcome
    {
        double wallMs = 0;
        long maxRssKb = 0;
        int status = -1;
        QString output;
    };

    struct Spawn
    {
        QStringList argv;
        QString folder;
        QStringList env; // NAME=value added to (or replacing) the inherited environment
        bool captureOutput = false;
        QString input; // written to the child's standard input
    };

    // Starts the child; its output (when captured) and input pipes are handed back.
    pid_t start(const Spawn& spawn, int* outputFd, int* inputFd);
    // Reads the child's output to its end and waits for it.
    Outcome finishChild(pid_t pid, Clock::time_point started, int outputFd, Outcome outcome = {});
    Outcome run(const Spawn& spawn);
    // Untimed chores between runs; a failure ends the benchmark.
    void shell(const QString& command);
} // namespace BenchProcess

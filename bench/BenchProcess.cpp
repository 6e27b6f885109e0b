/*
 * Runs child processes for the benchmark and measures their wall time, peak memory and exit
 * status. run() is the whole path: start() makes the pipes and forks, run() feeds the input and
 * closes it, then finishChild() drains the output, reaps the child and fills the Outcome. A caller
 * that needs to act while the child is alive calls start() and finishChild() itself. Setup errors
 * in the parent end the benchmark through fail(), while a child's failure comes back as a status
 * for the caller to judge.
 */
#include "BenchProcess.h"

#include <QByteArray>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {
    std::vector<std::string> environmentWith(const QStringList& extra)
    {
        std::vector<std::string> result;
        for (char** e = environ; *e; ++e) {
            const QString entry = QString::fromLocal8Bit(*e);
            // The name keeps its '=', so an extra LC_ALL=C replaces LC_ALL=en but leaves
            // LC_ALLOW=1 alone.
            const QString name = entry.section(QLatin1Char('='), 0, 0) + QLatin1Char('=');
            const bool replaced
                = std::any_of(extra.begin(), extra.end(), [&](const QString& x) { return x.startsWith(name); });
            if (!replaced) {
                result.emplace_back(*e);
            }
        }
        for (const QString& x : extra) {
            result.push_back(x.toStdString());
        }
        return result;
    }
} // namespace

namespace BenchProcess {
    double msSince(Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

    [[noreturn]] void fail(const QString& what)
    {
        std::fprintf(stderr, "bench-run: %s\n", qPrintable(what));
        std::exit(1);
    }

    pid_t start(const Spawn& spawn, int* outputFd, int* inputFd)
    {
        int out[2] = { -1, -1 };
        int in[2] = { -1, -1 };
        if (spawn.captureOutput && pipe(out) != 0) {
            fail(QStringLiteral("pipe failed"));
        }
        if (!spawn.input.isEmpty() && pipe(in) != 0) {
            fail(QStringLiteral("pipe failed"));
        }
        std::vector<std::string> args;
        for (const QString& a : spawn.argv) {
            args.push_back(a.toStdString());
        }
        std::vector<std::string> env = environmentWith(spawn.env);
        std::vector<char*> argv;
        // The pointers lead into the strings of args and env, so both vectors are complete before
        // the first pointer is taken and stay unchanged until execve.
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        const std::string folder = spawn.folder.toStdString();

        const pid_t pid = fork();
        if (pid < 0) {
            fail(QStringLiteral("fork failed"));
        }
        if (pid == 0) {
            if (!folder.empty() && chdir(folder.c_str()) != 0) {
                // _exit skips the exit handlers and stdio buffers inherited from the parent, which
                // would otherwise run or be flushed twice.
                _exit(126);
            }
            const int devnull = open("/dev/null", O_RDWR);
            if (spawn.captureOutput) {
                dup2(out[1], 1);
                close(out[0]);
                close(out[1]);
            } else {
                dup2(devnull, 1);
            }
            if (in[0] >= 0) {
                dup2(in[0], 0);
                close(in[0]);
                // Without this the child would hold a write end of its own input and never see its
                // end.
                close(in[1]);
            } else {
                dup2(devnull, 0);
            }
            if (!qEnvironmentVariableIsSet("BENCH_RUN_TRACE")) {
                dup2(devnull, 2);
            }
            // There is no PATH search, so argv[0] has to be a path. execve returns only on
            // failure, which the parent then sees as status 127.
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        if (spawn.captureOutput) {
            // While the parent held this end, the read loop in finishChild() would never reach end
            // of file. Descriptors are handed back only for pipes that were made, so callers
            // preset theirs to -1.
            close(out[1]);
            *outputFd = out[0];
        }
        if (in[0] >= 0) {
            close(in[0]);
            *inputFd = in[1];
        }
        return pid;
    }

    Outcome finishChild(pid_t pid, Clock::time_point started, int outputFd, Outcome outcome)
    {
        QByteArray output;
        if (outputFd >= 0) {
            char buffer[4096];
            ssize_t n;
            // Drained before the wait, because a child blocked on a full pipe would never exit.
            while ((n = read(outputFd, buffer, sizeof buffer)) > 0) {
                output.append(buffer, n);
            }
            close(outputFd);
        }
        int status = 0;
        rusage usage {};
        while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) { }
        // Zero means not measured yet; a time the caller already put in is kept.
        if (outcome.wallMs == 0) {
            outcome.wallMs = msSince(started);
        }
        outcome.maxRssKb = usage.ru_maxrss;
        // A child killed by signal 9 gives 137, as in a shell.
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        outcome.output = QString::fromUtf8(output);
        return outcome;
    }

    Outcome run(const Spawn& spawn)
    {
        int outputFd = -1;
        int inputFd = -1;
        const auto started = Clock::now();
        const pid_t pid = start(spawn, &outputFd, &inputFd);
        if (inputFd >= 0) {
            const QByteArray bytes = spawn.input.toUtf8();
            if (write(inputFd, bytes.constData(), size_t(bytes.size())) != bytes.size()) {
                fail(QStringLiteral("writing to %1 failed").arg(spawn.argv.value(0)));
            }
            // Closing marks the end of input, for which a child reading to the end waits before it
            // exits.
            close(inputFd);
        }
        return finishChild(pid, started, outputFd);
    }

    void shell(const QString& command)
    {
        Spawn s;
        s.argv = QStringList { QStringLiteral("/bin/sh"), QStringLiteral("-c"), command };
        if (run(s).status != 0) {
            fail(QStringLiteral("command failed: %1").arg(command));
        }
    }
} // namespace BenchProcess

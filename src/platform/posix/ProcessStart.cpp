#include "platform/ProcessLauncher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {
    bool isStartable(const QString& path)
    {
        const QByteArray native = QFile::encodeName(path);
        struct stat st;
        return ::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(native.constData(), X_OK) == 0;
    }

    // argv for execve, built before any fork: the child may only call async-signal-safe functions.
    class ArgumentVector
    {
    public:
        ArgumentVector(const QString& program, const QStringList& arguments)
        {
            m_storage.push_back(QFile::encodeName(program));
            for (const QString& argument : arguments) {
                m_storage.push_back(argument.toLocal8Bit());
            }
            for (QByteArray& item : m_storage) {
                m_pointers.push_back(item.data());
            }
            m_pointers.push_back(nullptr);
        }
        char** data() { return m_pointers.data(); }

    private:
        std::vector<QByteArray> m_storage;
        std::vector<char*> m_pointers;
    };

    // In the child, before exec: the program gets descriptors 0 to 2 only, never the tool's open
    // database connection or files. keep stays open (the exec report pipe, closed by exec itself).
    void closeDescriptorsFrom3(int keep)
    {
        const auto closeRange = [](int first, int last) {
            if (first > last) {
                return;
            }
            if (::close_range(unsigned(first), unsigned(last), 0) != 0) {
                // A kernel without close_range: one by one, up to the descriptor limit.
                const long limit = ::sysconf(_SC_OPEN_MAX);
                const int end = limit > 0 && limit < last ? int(limit) - 1 : last;
                for (int fd = first; fd <= end; ++fd) {
                    ::close(fd);
                }
            }
        };
        if (keep < 3) {
            closeRange(3, 1 << 20);
            return;
        }
        closeRange(3, keep - 1);
        closeRange(keep + 1, 1 << 20);
    }

    int waitForChild(pid_t pid)
    {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                return errno;
            }
        }
        return 0;
    }

    ProcessLauncher::StartResult startAndWait(const QByteArray& path, char** argv)
    {
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t noSignals;
        sigemptyset(&noSignals);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&attributes, &noSignals);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The program gets descriptors 0 to 2 only, never the tool's open database connection or files.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        pid_t pid = 0;
        const int rc = ::posix_spawn(&pid, path.constData(), &actions, &attributes, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (rc != 0) {
            return { false, rc };
        }
        waitForChild(pid);
        return { true, 0 };
    }

    // The started program becomes a grandchild in a session of its own, so it never stays
    // behind as a zombie of the tool. A pipe closed by exec tells whether exec succeeded.
    ProcessLauncher::StartResult startDetached(const QByteArray& path, char** argv)
    {
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) {
            return { false, errno };
        }
        const pid_t middle = ::fork();
        if (middle < 0) {
            const int error = errno;
            ::close(report[0]);
            ::close(report[1]);
            return { false, error };
        }
        if (middle == 0) {
            ::close(report[0]);
            const pid_t program = ::fork();
            if (program == 0) {
                ::setsid();
                sigset_t noSignals;
                sigemptyset(&noSignals);
                ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
                ::signal(SIGPIPE, SIG_DFL);
                closeDescriptorsFrom3(report[1]);
                ::execve(path.constData(), argv, environ);
                const int error = errno;
                [[maybe_unused]] auto written = ::write(report[1], &error, sizeof error);
                ::_exit(127);
            }
            if (program < 0) {
                const int error = errno;
                [[maybe_unused]] auto written = ::write(report[1], &error, sizeof error);
            }
            ::_exit(0);
        }
        ::close(report[1]);
        waitForChild(middle);
        int error = 0;
        ssize_t got;
        do {
            got = ::read(report[0], &error, sizeof error);
        } while (got < 0 && errno == EINTR);
        ::close(report[0]);
        if (got == ssize_t(sizeof error)) {
            return { false, error };
        }
        return { true, 0 };
    }
} // namespace

QString ProcessLauncher::executableFilePath()
{
    // Asked every time: the name the executable has now is the one that counts.
    QString path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    // A program replaced on disk while it runs (an update) still answers with its own name.
    const QString deleted = QStringLiteral(" (deleted)");
    if (path.endsWith(deleted) && !QFileInfo::exists(path)) {
        path.chop(deleted.size());
    }
    return path;
}

QString ProcessLauncher::findProgram(const QString& program)
{
    if (program.isEmpty()) {
        return {};
    }
    if (program.contains(QLatin1Char('/'))) {
        return program;
    }
    QStringList folders;
    folders << QFileInfo(executableFilePath()).absolutePath();
    const QStringList path = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& folder : path) {
        // An empty or relative entry would mean the current folder, which is never searched.
        if (QDir::isAbsolutePath(folder)) {
            folders << folder;
        }
    }
    for (const QString& folder : std::as_const(folders)) {
        const QString candidate = folder + QLatin1Char('/') + program;
        if (isStartable(candidate)) {
            return candidate;
        }
    }
    return {};
}

ProcessLauncher::StartResult ProcessLauncher::start(const QString& program, const QStringList& arguments, bool wait)
{
    const QString found = findProgram(program);
    if (found.isEmpty()) {
        return { false, ENOENT };
    }
    const QByteArray path = QFile::encodeName(found);
    ArgumentVector argv(program, arguments);
    return wait ? startAndWait(path, argv.data()) : startDetached(path, argv.data());
}

/*
 * Flushes files and folders, copies access modes and gives files new names without replacing
 * anything, all through direct system calls. Results come back as text, empty for success, with
 * out-flags for the outcomes a caller handles differently. A taken name also returns empty text,
 * so the flags must be read before the text is believed.
 */
#include "base/FileSync.h"

#include "base/SystemReason.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
    QString flushed(const QString& path, int flags)
    {
        // fsync works on a read-only descriptor here, which is also the only kind a folder can be
        // opened with.
        const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
        if (fd < 0) {
            return SystemReason::last();
        }
        int rc;
        do {
            rc = ::fsync(fd);
        } while (rc != 0 && errno == EINTR);
        // The reason is taken before close, which may overwrite errno.
        const QString reason = rc == 0 ? QString() : SystemReason::last();
        ::close(fd);
        return reason;
    }

    // The umask without changing it, from the kernel's status of this process; the usual 022
    // when it cannot be read.
    mode_t currentUmask()
    {
        // umask() can only report the mask by setting a new one, and for that moment files created
        // by other threads would get the wrong mode.
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
                if (line.startsWith("Umask:")) {
                    bool ok = false;
                    // The field is octal: "Umask:\t0022" leaves "0022" after the six-character
                    // label, which is read as 18, or 022.
                    const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                    if (ok) {
                        return mode_t(mask);
                    }
                }
            }
        }
        return 022;
    }
} // namespace

namespace FileSync {
    QString file(const QString& path)
    {
        return flushed(path, O_RDONLY);
    }

    QString folder(const QString& folder)
    {
        // An empty folder name stands for the current directory. O_DIRECTORY makes the open fail
        // when the name is not a folder.
        return flushed(folder.isEmpty() ? QStringLiteral(".") : folder, O_RDONLY | O_DIRECTORY);
    }

    QString takeMode(const QString& file, const QString& target)
    {
        struct stat old
        {
        };
        // chmod does not apply the umask, so it is taken out by hand: 0666 with a umask of 022
        // gives 0644.
        mode_t mode = 0666 & ~currentUmask();
        if (::stat(QFile::encodeName(target).constData(), &old) == 0) {
            // Keeps the permission bits along with setuid, setgid and sticky, and drops the file
            // type bits.
            mode = old.st_mode & 07777;
        }
        if (::chmod(QFile::encodeName(file).constData(), mode) != 0) {
            return SystemReason::last();
        }
        return {};
    }

    QString renameIfAbsent(const QString& from, const QString& to, bool* taken)
    {
        *taken = false;
        const QByteArray source = QFile::encodeName(from);
        const QByteArray target = QFile::encodeName(to);
        // The kernel checks and renames in one step, so a file that appears at the target
        // meanwhile is not overwritten, as it could be with a separate existence test.
        if (::syscall(SYS_renameat2, AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), 1 /* NOREPLACE */)
            == 0) {
            return {};
        }
        if (errno == EEXIST) {
            *taken = true;
            return {};
        }
        // Only these two errors mean that the call or its flag is not supported; anything else is
        // a real failure and must not reach the fallback.
        if (errno != EINVAL && errno != ENOSYS) {
            return SystemReason::last();
        }
        // A file system without that rename: a hard link cannot replace a name either.
        if (::link(source.constData(), target.constData()) == 0) {
            ::unlink(source.constData());
            return {};
        }
        if (errno == EEXIST) {
            *taken = true;
            return {};
        }
        return SystemReason::last();
    }

    QString linkIfAbsent(const QString& existing, const QString& to, bool* taken, bool* unsupported)
    {
        *taken = false;
        *unsupported = false;
        if (::link(QFile::encodeName(existing).constData(), QFile::encodeName(to).constData()) == 0) {
            return {};
        }
        if (errno == EEXIST) {
            *taken = true;
            return {};
        }
        // Unlike a taken name, this case also returns a reason, so the caller has to look at the
        // flag to know that copying is still an option.
        if (errno == EXDEV || errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) {
            *unsupported = true;
        }
        return SystemReason::last();
    }
} // namespace FileSync

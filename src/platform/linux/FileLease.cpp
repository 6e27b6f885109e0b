/*
 * Finds out whether a file is open anywhere else by asking the kernel for a write lease on it, and
 * makes one file's owner, mode and extended attributes match another's. A WriteLease opens its
 * file once and keeps that descriptor until it is destroyed; the lease itself can be dropped and
 * asked for again on it. The identity, owner and flush checks need only the descriptor, so they
 * work with or without the lease. carryAttributes uses no lease: it opens its own descriptor,
 * applies owner, mode and attributes in that order, then reads the result back.
 */
#include "platform/FileLease.h"

#include "base/SystemReason.h"

#include <QFile>
#include <QSet>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace Platform {
    namespace {
        // Whoever opens a leased file sends its holder SIGIO, whose default action ends the process.
        // Nothing here waits for the signal (the holder asks F_GETLEASE), so it is ignored unless the
        // program already handles it.
        void keepLeaseSignalHarmless()
        {
            static std::once_flag once;
            // A signal's disposition belongs to the whole process, so one change serves every
            // lease.
            std::call_once(once, [] {
                struct sigaction current
                {
                };
                if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
                    struct sigaction ignore
                    {
                    };
                    ignore.sa_handler = SIG_IGN;
                    sigemptyset(&ignore.sa_mask);
                    ::sigaction(SIGIO, &ignore, nullptr);
                }
            });
        }

        // Takes the system's last error, so it must be called before another system call can
        // replace it.
        QString reason(const char* what)
        {
            return QString::fromLatin1(what) + QStringLiteral(": ") + SystemReason::last();
        }

        // The names of the extended attributes of path (or of fd when path is empty).
        bool attributeNames(const QByteArray& path, int fd, QSet<QByteArray>* names)
        {
            // The first call, with no buffer, only asks for the size; the second fills a buffer of
            // that size.
            for (;;) {
                const ssize_t size = path.isEmpty() ? ::flistxattr(fd, nullptr, 0) : ::llistxattr(path, nullptr, 0);
                if (size < 0) {
                    // A file system without extended attributes has none to carry.
                    return errno == ENOTSUP;
                }
                QByteArray list(size, '\0');
                const ssize_t got
                    = path.isEmpty() ? ::flistxattr(fd, list.data(), list.size()) : ::llistxattr(path, list.data(), list.size());
                if (got < 0 && errno == ERANGE) {
                    continue; // grew meanwhile
                }
                if (got < 0) {
                    return false;
                }
                list.truncate(got);
                // Each name ends in a zero byte, so "a\0b\0" splits into "a", "b" and an empty
                // piece, which is skipped.
                for (const QByteArray& name : list.split('\0')) {
                    if (!name.isEmpty()) {
                        names->insert(name);
                    }
                }
                return true;
            }
        }

        bool attributeValue(const QByteArray& path, const QByteArray& name, QByteArray* value)
        {
            for (;;) {
                const ssize_t size = ::lgetxattr(path, name, nullptr, 0);
                if (size < 0) {
                    return false;
                }
                value->resize(size);
                const ssize_t got = ::lgetxattr(path, name, value->data(), value->size());
                if (got < 0 && errno == ERANGE) {
                    continue;
                }
                if (got < 0) {
                    return false;
                }
                value->truncate(got);
                return true;
            }
        }
    } // namespace

    WriteLease::WriteLease(const QString& path)
    {
        keepLeaseSignalHarmless();
        // Without waiting: a file someone else leases is not free either.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        // The kernel refuses a write lease while any other descriptor is open on the file, one of
        // this process included. A refusal leaves m_fd open and m_held false.
        m_held = m_fd >= 0 && ::fcntl(m_fd, F_SETLEASE, F_WRLCK) == 0;
    }

    WriteLease::~WriteLease()
    {
        release();
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

    bool WriteLease::isHeld() const
    {
        return m_held;
    }

    // m_held only records that the lease was granted; this asks the kernel, which answers F_RDLCK
    // or F_UNLCK once another open has begun to break it.
    bool WriteLease::unbroken() const
    {
        // A lease being broken reads as what it is being broken to.
        return m_held && ::fcntl(m_fd, F_GETLEASE) == F_WRLCK;
    }

    // Leaves the descriptor open, so the checks on the file and askAgain still work afterwards.
    void WriteLease::release()
    {
        if (m_held) {
            ::fcntl(m_fd, F_SETLEASE, F_UNLCK);
            m_held = false;
        }
    }

    // True tells only that nobody else had the file open at that moment: the lease is given
    // straight back, and isHeld is false afterwards whatever the answer.
    bool WriteLease::askAgain()
    {
        release();
        if (m_fd < 0 || ::fcntl(m_fd, F_SETLEASE, F_WRLCK) != 0) {
            return false;
        }
        ::fcntl(m_fd, F_SETLEASE, F_UNLCK);
        return true;
    }

    // The path is not followed if it is a symbolic link, so a link to the held file does not
    // match. A second hard link makes st_nlink 2 and gives false.
    bool WriteLease::isOnlyNameOf(const QString& path) const
    {
        struct stat held
        {
        };
        struct stat named
        {
        };
        return m_fd >= 0 && ::fstat(m_fd, &held) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0
            && held.st_dev == named.st_dev && held.st_ino == named.st_ino && held.st_nlink == 1;
    }

    bool WriteLease::sameOwnerAndModeAs(const QString& file) const
    {
        struct stat held
        {
        };
        struct stat other
        {
        };
        return m_fd >= 0 && ::fstat(m_fd, &held) == 0 && ::lstat(QFile::encodeName(file).constData(), &other) == 0
            && held.st_uid == other.st_uid && held.st_gid == other.st_gid && held.st_mode == other.st_mode;
    }

    // fsync works on the file, not on one descriptor, so this read-only one also flushes what was
    // written through others.
    bool WriteLease::flush() const
    {
        return m_fd >= 0 && ::fsync(m_fd) == 0;
    }

    // Returns an empty text on success. The first failure skips the remaining changes, but those
    // already made to the file stay.
    QString carryAttributes(const QString& model, const QString& file)
    {
        const QByteArray from = QFile::encodeName(model);
        struct stat wanted
        {
        };
        if (::lstat(from.constData(), &wanted) != 0) {
            return reason("lstat");
        }
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            return reason("open");
        }
        QString failure;
        QSet<QByteArray> names;
        QSet<QByteArray> present;
        // The owner first: a change of owner drops set-id bits and file capabilities.
        if (::fchown(fd, wanted.st_uid, wanted.st_gid) != 0) {
            failure = reason("fchown");
        } else if (::fchmod(fd, wanted.st_mode & 07777) != 0) {
            failure = reason("fchmod");
        } else if (!attributeNames(from, -1, &names) || !attributeNames({}, fd, &present)) {
            failure = reason("listxattr");
        } else {
            // An access list is the attribute system.posix_acl_access: it travels with the others.
            for (const QByteArray& name : names) {
                QByteArray value;
                // The flags value 0 creates the attribute or replaces an existing one.
                if (!attributeValue(from, name, &value)
                    || ::fsetxattr(fd, name.constData(), value.constData(), value.size(), 0) != 0) {
                    failure = reason("setxattr ") + QString::fromLocal8Bit(name);
                    break;
                }
            }
            // Attributes the model lacks are removed, or an access list the file got from its
            // folder would survive. ENODATA means the attribute is already gone, which is the
            // result wanted.
            for (const QByteArray& name : present) {
                if (failure.isEmpty() && !names.contains(name) && ::fremovexattr(fd, name.constData()) != 0
                    && errno != ENODATA) {
                    failure = reason("removexattr ") + QString::fromLocal8Bit(name);
                }
            }
        }
        struct stat got
        {
        };
        // Setting an access list can alter the permission bits after fchmod, so the outcome is
        // read back. The mask drops the file type: 0100640 compares as 0640.
        if (failure.isEmpty()
            && (::fstat(fd, &got) != 0 || got.st_uid != wanted.st_uid || got.st_gid != wanted.st_gid
                || (got.st_mode & 07777) != (wanted.st_mode & 07777))) {
            failure = QStringLiteral("o dono, o grupo ou as permissões não puderam ser mantidos");
        }
        ::close(fd);
        return failure;
    }
} // namespace Platform

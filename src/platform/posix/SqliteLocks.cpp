#include "platform/SqliteLocks.h"

#include "platform/SqliteApi.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {
    namespace {
        // SQLite's lock bytes on POSIX: pending at 1 GiB, reserved after it, then 510 shared bytes.
        constexpr off_t PendingByte = 0x40000000;
        constexpr off_t SharedFirst = PendingByte + 2;
        constexpr off_t SharedSize = 510;
        // In the -shm file: the WAL's write lock, then its checkpoint lock.
        constexpr off_t WalWriteLock = 120;
        constexpr off_t WalLocks = 2;

        using Got = SqliteReadLock::Got;

        Got lockRange([[maybe_unused]] int file, [[maybe_unused]] short type, [[maybe_unused]] off_t start,
                      [[maybe_unused]] off_t length)
        {
#ifdef F_OFD_SETLK
            struct flock range
            {
            };
            range.l_type = type;
            range.l_whence = SEEK_SET;
            range.l_start = start;
            range.l_len = length;
            if (::fcntl(file, F_OFD_SETLK, &range) == 0) {
                return Got::Lock;
            }
            return errno == EAGAIN || errno == EACCES ? Got::Conflict : Got::NoLocks;
#else
            return Got::NoLocks;
#endif
        }

        int openToRead(const QString& name)
        {
            return ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        }
    } // namespace

    SqliteReadLock::SqliteReadLock(const QString& database)
        : m_database(database)
    {
#ifdef F_OFD_SETLK
        // A lock of the open file: a lock of the process would go with the first copy that closes
        // the file, and SQLite's own locks conflict with it all the same.
        m_file = openToRead(database);
        if (m_file < 0) {
            return;
        }
        const QDeadlineTimer deadline(SqliteBusyTimeoutMs);
        for (;;) {
            const Got got = tryLock();
            if (got == Got::Lock) {
                break;
            }
            if (got == Got::NoLocks || deadline.hasExpired()) {
                release();
                m_state = got == Got::NoLocks ? State::Unavailable : State::Busy;
                return;
            }
            QThread::msleep(1);
        }
        m_state = State::Held;
#endif
    }

    SqliteReadLock::~SqliteReadLock()
    {
        release();
    }

    SqliteReadLock::Got SqliteReadLock::tryLock()
    {
        // As SQLite's readers do: the pending byte first, so that a writer waiting to commit goes first.
        Got got = lockRange(m_file, F_RDLCK, PendingByte, 1);
        if (got != Got::Lock) {
            return got;
        }
        got = lockRange(m_file, F_RDLCK, SharedFirst, SharedSize);
        lockRange(m_file, F_UNLCK, PendingByte, 1);
        if (got != Got::Lock) {
            return got;
        }
        // In WAL mode writers and checkpoints never need the database file's exclusive lock; they
        // take these bytes of the -shm file. Without a -shm file nobody has the WAL open now.
        if (m_shm < 0) {
            m_shm = openToRead(m_database + QStringLiteral("-shm"));
        }
        if (m_shm >= 0) {
            got = lockRange(m_shm, F_RDLCK, WalWriteLock, WalLocks);
            if (got != Got::Lock) {
                lockRange(m_file, F_UNLCK, SharedFirst, SharedSize);
                return got;
            }
        }
        return Got::Lock;
    }

    void SqliteReadLock::release()
    {
        // Closing the last descriptor of an open file lets its locks go.
        for (int* file : { &m_shm, &m_file }) {
            if (*file >= 0) {
                ::close(*file);
                *file = -1;
            }
        }
    }
} // namespace Platform

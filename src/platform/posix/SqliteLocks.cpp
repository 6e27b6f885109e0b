#include "platform/SqliteLocks.h"

#include <QFile>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {
    bool sqliteWriterActive(const QString& database)
    {
        // SQLite's lock bytes on POSIX: pending at 1 GiB, reserved after it, then 510 shared bytes.
        constexpr off_t PendingByte = 0x40000000;
        constexpr off_t LockBytes = 2 + 510;
        const int fd = ::open(QFile::encodeName(database).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            return false;
        }
        // A read lock conflicts only with the write locks a writer holds.
        struct flock probe
        {
        };
        probe.l_type = F_RDLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = PendingByte;
        probe.l_len = LockBytes;
        const bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
        ::close(fd);
        return held;
    }
} // namespace Platform

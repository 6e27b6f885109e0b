#include "base/FileSync.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
    QString flushed(const QString& path, int flags)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
        if (fd < 0) {
            return QString::fromLocal8Bit(std::strerror(errno));
        }
        int rc;
        do {
            rc = ::fsync(fd);
        } while (rc != 0 && errno == EINTR);
        const QString reason = rc == 0 ? QString() : QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return reason;
    }
} // namespace

namespace FileSync {
    QString file(const QString& path)
    {
        return flushed(path, O_RDONLY);
    }

    QString folder(const QString& folder)
    {
        return flushed(folder.isEmpty() ? QStringLiteral(".") : folder, O_RDONLY | O_DIRECTORY);
    }

    QString renameNew(const QString& from, const QString& to, bool* taken)
    {
        *taken = false;
        // A second link fails on a taken name instead of replacing it, as a rename would.
        if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
            *taken = errno == EEXIST;
            return QString::fromLocal8Bit(std::strerror(errno));
        }
        if (::unlink(QFile::encodeName(from).constData()) != 0) {
            return QString::fromLocal8Bit(std::strerror(errno));
        }
        return {};
    }
} // namespace FileSync

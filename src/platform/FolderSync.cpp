#include "platform/FolderSync.h"

#include <QFile>

#ifdef Q_OS_WIN
bool syncFolder(const QString&)
{
    // NTFS commits a rename with its metadata journal; there is no folder handle to flush.
    return true;
}
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool syncFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    ::close(fd);
    return rc == 0;
}
#endif

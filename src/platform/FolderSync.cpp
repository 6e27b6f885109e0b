/*
 * Replaces a file whole and makes its new name last on the disk. saveWholeFileOwnerOnly fills a
 * temporary file, renames it over the target and then has syncFolder flush the containing folder.
 * It returns an empty text on success, else a Portuguese message.
 */
#include "platform/FolderSync.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
        // A signal can interrupt fsync, so EINTR tries again; another error ends the loop.
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    ::close(fd);
    return rc == 0;
}
#endif

QString saveWholeFileOwnerOnly(const QString& fileName, const QByteArray& bytes)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        return QStringLiteral("Não foi possível criar o arquivo \"%1\": %2").arg(fileName, file.errorString());
    }
    // Set before anything is written: the content may be a secret.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return QStringLiteral("Não foi possível proteger o arquivo \"%1\": %2").arg(fileName, file.errorString());
    }
    // commit() does the rename, so a failed write leaves an existing file with its old content.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        return QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2").arg(fileName, file.errorString());
    }
    // The new file is already in place here, even when this step reports an error.
    if (!syncFolder(QFileInfo(fileName).absolutePath())) {
        return QStringLiteral("Não foi possível confirmar a gravação do arquivo \"%1\" no disco.").arg(fileName);
    }
    return {};
}

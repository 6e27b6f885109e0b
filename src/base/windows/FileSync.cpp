#include "base/FileSync.h"

#include <QFile>
#include <io.h>

namespace FileSync {
    QString file(const QString& path)
    {
        QFile handle(path);
        if (!handle.open(QIODevice::ReadWrite)) {
            return handle.errorString();
        }
        return ::_commit(handle.handle()) == 0 ? QString() : QStringLiteral("a gravação no disco falhou");
    }

    QString folder(const QString&)
    {
        // NTFS commits a rename with its metadata journal; there is no folder handle to flush.
        return {};
    }
} // namespace FileSync

#include "base/FileSync.h"

#include <QFile>
#include <io.h>
#include <windows.h>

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

    QString renameNew(const QString& from, const QString& to, bool* taken)
    {
        // Without MOVEFILE_REPLACE_EXISTING a taken name makes the move fail.
        if (MoveFileExW(reinterpret_cast<LPCWSTR>(from.utf16()), reinterpret_cast<LPCWSTR>(to.utf16()),
                        MOVEFILE_WRITE_THROUGH)) {
            *taken = false;
            return {};
        }
        const DWORD error = GetLastError();
        *taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
        return QStringLiteral("erro %1 do sistema").arg(error);
    }
} // namespace FileSync

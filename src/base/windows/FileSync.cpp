/*
 * Flushes file content and renames or links files without replacing an existing name, through the
 * Windows API. Folder flushes and mode copying succeed without doing anything. As a taken name
 * returns empty text like a success, callers must read the flag first.
 */
#include "base/FileSync.h"

#include <QFile>
#include <io.h>
#include <windows.h>

namespace FileSync {
    QString file(const QString& path)
    {
        QFile handle(path);
        // _commit needs a handle with write access, so opening for reading only would make the
        // flush fail.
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

    QString takeMode(const QString&, const QString&)
    {
        // Access on Windows comes from the folder's lists, which a new file inherits.
        return {};
    }

    QString renameIfAbsent(const QString& from, const QString& to, bool* taken)
    {
        *taken = false;
        // With no flags the call neither replaces an existing target nor falls back to copying
        // when the target is on another volume.
        if (::MoveFileExW(reinterpret_cast<LPCWSTR>(from.utf16()), reinterpret_cast<LPCWSTR>(to.utf16()), 0)) {
            return {};
        }
        // Read at once, before another API call can overwrite it.
        const DWORD error = ::GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
            *taken = true;
            return {};
        }
        return QStringLiteral("erro do sistema %1").arg(error);
    }

    QString linkIfAbsent(const QString& existing, const QString& to, bool* taken, bool* unsupported)
    {
        *taken = false;
        *unsupported = false;
        // The new name comes first and the existing file second, the reverse of this function's
        // own parameters.
        if (::CreateHardLinkW(reinterpret_cast<LPCWSTR>(to.utf16()), reinterpret_cast<LPCWSTR>(existing.utf16()),
                              nullptr)) {
            return {};
        }
        const DWORD error = ::GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
            *taken = true;
            return {};
        }
        // These codes mean that the two names cannot be linked at all, so a reason is returned
        // together with the flag and the caller can copy instead.
        if (error == ERROR_NOT_SAME_DEVICE || error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED) {
            *unsupported = true;
        }
        return QStringLiteral("erro do sistema %1").arg(error);
    }
} // namespace FileSync

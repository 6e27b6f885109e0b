#pragma once

#include <QString>

// The system's own flush calls, one source file per system. Empty text when done, else the
// system's reason.
namespace FileSync {
    QString file(const QString& path);
    QString folder(const QString& folder);
    // Gives `from` the name `to` only when no file has that name; `taken` tells that case apart.
    QString renameNew(const QString& from, const QString& to, bool* taken);
} // namespace FileSync

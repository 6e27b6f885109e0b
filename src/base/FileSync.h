#pragma once

#include <QString>

// The system's own flush calls, one source file per system. Empty text when done, else the
// system's reason.
namespace FileSync {
    QString file(const QString& path);
    QString folder(const QString& folder);
    // Gives file the access mode of target when target exists, else the mode a new file gets
    // under the process's umask.
    QString takeMode(const QString& file, const QString& target);
    // Renames from to to unless to exists; *taken tells that case apart from a failure.
    QString renameIfAbsent(const QString& from, const QString& to, bool* taken);
    // Gives existing the second name to unless to exists (a hard link). *taken as above;
    // *unsupported when the file system cannot link the two (another file system, no hard links).
    QString linkIfAbsent(const QString& existing, const QString& to, bool* taken, bool* unsupported);
} // namespace FileSync

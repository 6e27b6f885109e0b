#pragma once

#include <QByteArray>
#include <QString>

// The tool's small files at fixed names (settings, connection record, log). Someone may have put a
// pipe, a device or a link there: nothing here blocks, reads without end or writes through a link.
// Every refusal is thrown as Exception with a Portuguese text that names the file.
namespace RegularFile {
    // Settings and records are a few hundred bytes; anything above this is not one of them.
    constexpr qint64 SmallFileLimit = 1024 * 1024;

    // The whole content of a regular file (a link to a regular file is followed, a link to anything
    // else is refused before it is opened). Larger than limit: refused.
    QByteArray read(const QString& path, qint64 limit = SmallFileLimit);
    // Appends bytes to a regular file, created when missing; a link at the name is refused.
    void append(const QString& path, const QByteArray& bytes);
    // True for a symbolic link, one that points nowhere included.
    bool isLink(const QString& path);
} // namespace RegularFile

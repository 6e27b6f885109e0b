#pragma once

#include <QByteArray>
#include <QString>

// Files that never carry their name half-written: new content goes to a temporary file in the
// target's folder, is flushed to the disk, renamed over the target, and the folder is flushed so
// the new name survives a power cut. Every failure is thrown as Exception with a Portuguese text
// that names the file and keeps the system's reason (disk full, permission, missing folder).
namespace AtomicFile {
    enum class Access
    {
        Default,
        OwnerOnly
    };

    // What a copy takes over from its source besides the bytes.
    enum CopyFlag
    {
        BytesOnly = 0,
        SourcePermissions = 1,
        SourceTime = 2
    };

    // Replaces fileName whole with bytes. OwnerOnly is set before a byte is written (secrets).
    void write(const QString& fileName, const QByteArray& bytes, Access access = Access::Default);
    // Replaces target whole with source's bytes, read in chunks.
    void copy(const QString& source, const QString& target, int flags = BytesOnly);

    // For writers that need a name of their own (a database engine): a new, empty file in target's
    // folder, hidden, that only commit gives the target's name.
    QString temporaryBeside(const QString& target);
    // Flushes temporary, renames it over target and flushes the folder; on failure the temporary
    // file is removed and target keeps what it had.
    void commit(const QString& temporary, const QString& target);
    // Like commit, but never replaces a file: false, with temporary kept, when target's name is taken.
    bool commitNew(const QString& temporary, const QString& target);

    // Flushes a file's content, or a folder's entries (new names, renames, removals), to the disk.
    void syncFile(const QString& path);
    void syncFolder(const QString& folder);
} // namespace AtomicFile

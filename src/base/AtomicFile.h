#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

#include "base/Exception.h"

// Files that never carry their name half-written: new content goes to a temporary file in the
// target's folder, is flushed to the disk, renamed over the target, and the folder is flushed so
// the new name survives a power cut. Every failure is thrown as Exception with a Portuguese text
// that names the file and keeps the system's reason (disk full, permission, missing folder).
namespace AtomicFile {
    // A failure after the new content already has the target's name (flushing the folder, taking
    // over the source's permissions or time): the target is whole, but not all that was asked is done.
    class DoneWithFault : public Exception
    {
    public:
        using Exception::Exception;
    };

    // A failure to write a file under its own or a temporary name; reason is the system's, without
    // the file's name, for a caller that names the file the user knows.
    class WriteFailed : public Exception
    {
    public:
        WriteFailed(const QString& message, const QString& reason)
            : Exception(message)
            , m_reason(reason)
        {
        }
        const QString& reason() const { return m_reason; }

    private:
        QString m_reason;
    };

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
    // Bytes done and total of a long copy, called after each chunk.
    using Progress = std::function<void(qint64, qint64)>;

    // Replaces target whole with source's bytes, read in chunks.
    void copy(const QString& source, const QString& target, int flags = BytesOnly, const Progress& progress = {});

    // For writers that need a name of their own (a database engine): a new, empty file in target's
    // folder, hidden, that only commit gives the target's name.
    QString temporaryBeside(const QString& target);
    // Flushes temporary, renames it over target and flushes the folder; on failure the temporary
    // file is removed and target keeps what it had. The file keeps the replaced file's mode; a new
    // name gets the usual mode under the umask.
    void commit(const QString& temporary, const QString& target);
    // Like commit, but never replaces a file: when target is taken, or a name of target followed
    // by one of companions (an engine's journals), the next free numbered name (numberedName) is
    // used. Returns the name given.
    QString commitAsNew(const QString& temporary, const QString& target, const QStringList& companions = {});
    // Gives existing a second name (a hard link, no byte copied) chosen as commitAsNew chooses it, and
    // flushes that name's folder. Empty, having made nothing, when the file system cannot link the
    // two (another file system, no hard links): the caller then copies.
    QString linkAsNew(const QString& existing, const QString& target, const QStringList& companions = {});
    // target with -number before the ending of its file name: its first hyphen, or its extension when
    // it has no hyphen ("x-backup.sqlite": "x-2-backup.sqlite"; "copia.sqlite": "copia-2.sqlite").
    // Number 1 is target itself.
    QString numberedName(const QString& target, int number);

    // Removes, in folder, the temporary files of temporaryBeside for targets ending in
    // targetSuffix (and the journals an engine kept beside them) that nothing has written for
    // olderThanSeconds: what a killed copy left. Never touches another name. Returns how many went.
    int removeStaleTemporaries(const QString& folder, const QString& targetSuffix, qint64 olderThanSeconds);

    // Flushes a file's content, or a folder's entries (new names, renames, removals), to the disk.
    void syncFile(const QString& path);
    void syncFolder(const QString& folder);
} // namespace AtomicFile

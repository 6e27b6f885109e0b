#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

// Whole-database copies that never leave a torn election database behind.
// Copies go through SQLite's online backup API, so a database that the voting program
// writes meanwhile is copied consistently; a new file is written under a temporary name
// in its final folder, flushed and renamed over the final name, then the folder is flushed.
// Failures are thrown as Exception with a Portuguese message that says what to do.
class ISqliteFileCopy
{
public:
    // Bytes copied so far and bytes in all; called between steps of a copy.
    using Progress = std::function<void(qint64 copied, qint64 total)>;

    virtual ~ISqliteFileCopy() = default;

    virtual ISqliteFileCopy& SetProgress(Progress progress) = 0;
    // Consistent copy of a database that may be in use into target (replaced when it exists).
    virtual ISqliteFileCopy& ExportTo(const QString& source, const QString& target) = 0;
    // Like ExportTo, but a source that SQLite cannot read as a database is copied byte for byte,
    // so that even a damaged database keeps its copy before it is replaced.
    virtual ISqliteFileCopy& SafetyCopy(const QString& source, const QString& target) = 0;
    // Opens file read-only and runs statement on it; a file that is no database or lacks
    // what the statement reads is refused with the engine's message.
    virtual ISqliteFileCopy& CheckReadOnly(const QString& file, const QString& statement) = 0;
    // Puts picked's content into current. Inside current's own transaction when SQLite can open
    // current, so a crash leaves the old content or the new; a busy database is refused.
    // Returns false, copying nothing, when both names are the same file.
    virtual bool RestoreFrom(const QString& picked, const QString& current) = 0;
};

class TSqliteFileCopy final : public ISqliteFileCopy
{
public:
    // libraryLocation: the SQLite client library; empty for the platform's default.
    static std::shared_ptr<ISqliteFileCopy> New(const QString& libraryLocation = {});

    explicit TSqliteFileCopy(const QString& libraryLocation);

    ISqliteFileCopy& SetProgress(Progress progress) override;
    ISqliteFileCopy& ExportTo(const QString& source, const QString& target) override;
    ISqliteFileCopy& SafetyCopy(const QString& source, const QString& target) override;
    ISqliteFileCopy& CheckReadOnly(const QString& file, const QString& statement) override;
    bool RestoreFrom(const QString& picked, const QString& current) override;

    // True when both names reach the same file (links followed).
    static bool SameFile(const QString& a, const QString& b);
    // Milliseconds a copy waits for another program's lock before it gives up.
    static constexpr int BusyTimeoutMs = 3000;
    // Pages copied per step; between steps progress is reported and other readers get in.
    static constexpr int PagesPerStep = 512;
    // Page cache of the database being restored, in KiB: between spills the journal needs no sync.
    static constexpr int RestoreCacheKiB = 64 * 1024;

private:
    QString m_library;
    Progress m_progress;
};

// File chores that keep a replaced file whole across a crash (folders are flushed with syncFolder).
namespace SafeFile {
    // Flushes a file's content to the disk. False when the file cannot be opened or flushed.
    bool syncFile(const QString& path);
    // Renames source over target, replacing it in one step. False with errorText set on failure.
    bool renameOver(const QString& source, const QString& target, QString* errorText = nullptr);
    // Removes the journals SQLite may keep beside a database (-journal, -wal, -shm).
    bool removeJournals(const QString& database, QString* errorText = nullptr);
    // Copies a file byte for byte through a flushed temporary file renamed over target.
    bool copyFile(const QString& source, const QString& target, QString* errorText = nullptr);
} // namespace SafeFile

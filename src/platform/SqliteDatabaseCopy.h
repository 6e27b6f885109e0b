#pragma once

#include "platform/DatabaseCopy.h"

// The election database copies on SQLite, through the online backup API (or, in a rollback-journal
// mode on Linux, a lock-stepped copy as fast as cp), so a database that the voting program writes
// meanwhile is copied consistently. A new file gets its name only when whole (AtomicFile).
class TSqliteDatabaseCopy final : public IDatabaseCopy
{
public:
    // database: the election database file; libraryLocation: the SQLite client library, empty for
    // the platform's default.
    static std::shared_ptr<IDatabaseCopy> New(const QString& database, const QString& libraryLocation = {});

    TSqliteDatabaseCopy(const QString& database, const QString& libraryLocation);

    IDatabaseCopy& SetProgress(Progress progress) override;
    // The safety copy's own progress, told apart from the replacement's; without it, SetProgress's.
    TSqliteDatabaseCopy& SetSafetyCopyProgress(Progress progress);
    IDatabaseCopy& ExportTo(const QString& target) override;
    // A database that SQLite cannot read as one is copied byte for byte.
    QString SafetyCopy(const QString& target) override;
    // Inside the database's own transaction when SQLite can open it; a busy database is refused.
    bool RestoreFrom(const QString& picked) override;

    // How ReplaceWith put the new file in place.
    enum class Route
    {
        Journaled, // pages written inside the database's transaction (RestoreFrom)
        Renamed // the file renamed over the database; the safety copy a second name of the old one
    };
    // What ReplaceWith did, and what the user must still do when the import is done but a program
    // opened the old database during the rename (empty when nothing).
    struct Replaced
    {
        Route route = Route::Journaled;
        QString warning;
        QString kept;
    };
    // The import: keeps the database as SafetyCopy(safetyCopy) does, then puts ownFile in its place.
    // ownFile is the tool's own checked copy of the picked file, in the database's folder with no
    // journal; when nothing else has the database open and safetyCopy's folder is on the database's
    // file system it is renamed over it (one copy less and no journal; Platform::swapInWhenAlone),
    // else it is restored from and left where it is. A missing
    // database gets no copy; Replaced::kept is the name the safety copy got.
    Replaced ReplaceWith(const QString& ownFile, const QString& safetyCopy);

    // True when both names reach the same file (links followed, hard links included).
    static bool SameFile(const QString& a, const QString& b);
    // Most pages copied per step (fewer on a slow disk); between steps progress is reported and
    // other readers get in.
    static constexpr int PagesPerStep = 512;
    // Page cache of the database being restored, in KiB: between spills the journal needs no sync.
    static constexpr int RestoreCacheKiB = 64 * 1024;

private:
    // RestoreFrom; with safetyCopy, the copy of the database is made while the restore holds its
    // write lock, as SafetyCopy names it.
    bool restore(const QString& picked, const QString& safetyCopy, QString* keptAs = nullptr);

    QString m_database;
    QString m_library;
    Progress m_progress;
    Progress m_safetyCopyProgress;
    const Progress& safetyCopyProgress() const { return m_safetyCopyProgress ? m_safetyCopyProgress : m_progress; }
};

// Opens file (an SQLite election file on either engine's road) read-only and runs statement on it;
// a file that is no database or lacks what the statement reads is refused with the engine's message.
void CheckReadOnly(const QString& file, const QString& statement, const QString& libraryLocation = {});

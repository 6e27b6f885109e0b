#pragma once

#include <QString>
#include <chrono>
#include <functional>

// The SQLite file picked for an import, checked without touching the user's files: its bytes,
// with the journal or WAL file beside it, are copied into a private file, and only that copy is
// ever opened by SQLite (a hot journal is rolled back there, a WAL folded in and the copy set to a
// rollback journal, so a restore from it leaves the database in its own journal mode).
// The private files are removed when the object goes.
class TSqlitePickedFile
{
public:
    // Bytes done and total of the copy, called many times a second.
    using Progress = std::function<void(qint64, qint64)>;

    // Copies picked into a new hidden file in workFolder under SQLite's shared lock on it, so that
    // no program commits to it meanwhile. Refuses, naming it and saying what to do, a file another
    // program kept writing for the whole busy wait or changed during the copy all the same.
    TSqlitePickedFile(const QString& picked, const QString& workFolder, const Progress& progress = {});
    ~TSqlitePickedFile();
    TSqlitePickedFile(const TSqlitePickedFile&) = delete;
    TSqlitePickedFile& operator=(const TSqlitePickedFile&) = delete;

    // The first line of the refusal of a file that is no election database, naming picked.
    static QString NotAnElection(const QString& picked);
    // The private copy: what the import checks and restores from.
    const QString& Path() const { return m_copy; }

    // How long Check may run in all before it is stopped and the file refused. Generous: the
    // integrity check of an honest 1 GB file on a slow disk takes minutes at most.
    static constexpr std::chrono::milliseconds DefaultCheckBudget = std::chrono::minutes(10);
    void SetCheckBudget(std::chrono::milliseconds budget) { m_budget = budget; }

    // Refuses, with a Portuguese message naming the picked file, a copy that fails SQLite's
    // integrity check, whose pages do not fit its size, on which statement fails, whose statement
    // reads a view instead of a table, or whose check outlasts the budget. The copy is opened as
    // untrusted: views, triggers and schema functions off, defensive mode on.
    void Check(const QString& statement, const QString& libraryLocation = {});

private:
    QString m_picked;
    QString m_copy;
    std::chrono::milliseconds m_budget = DefaultCheckBudget;
};

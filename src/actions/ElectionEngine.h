#pragma once

#include "base/Exception.h"
#include "base/Progress.h"
#include "platform/DatabaseCopy.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class IQuery;

// What differs between an election in an SQLite file and one on a MariaDB server, behind one
// interface: the actions ask the engine and never the settings which road they are on. Every
// method may run on an action's worker thread; failures are thrown as Exception.
class IElectionEngine
{
public:
    virtual ~IElectionEngine() = default;

    // What its copies count.
    virtual IProgress::Unit CopyUnit() const = 0;
    // The copies of the election database that the tool's settings name (safety copies).
    virtual std::shared_ptr<IDatabaseCopy> ElectionCopy() const = 0;
    // The copy "Exportar" saves: on a file, the database beside the executable.
    virtual std::shared_ptr<IDatabaseCopy> ExportCopy() const = 0;

    // Resets every voter, empties the votes and the rounds with their numbering, all or nothing;
    // then gives the space back. query is the process-wide query object. keep (the safety copy, made
    // with ElectionCopy) runs first, so that every vote is in the copy or stays in the election:
    // either no voting computer can commit a vote until the election is cleared, or (on a server,
    // when the tables are swapped) a vote that comes after the copy is added to it. Throws, having
    // changed nothing, when the election could not be held, kept or cleared (ChangeOutcomeUnknown
    // when the connection fell at the change); returns what the user should read when the election
    // is cleared but something after it failed, empty when all is done.
    virtual QString ClearElection(IQuery& query, IProgress& progress, const std::function<void()>& keep) const = 0;

    // The database kind the connector's helper opens for "LIMPEZA": 0 SQLite, 1 MariaDB.
    virtual int CleanupKind() const = 0;
    // Before LIMPEZA's select, on the server road: refuses when the server is a cluster node that
    // must not serve now (not Synced, or out of the Primary component). The tool's shared connection
    // was checked when it connected, which may be long ago.
    virtual void CheckServerNode() const = 0;
    // Before LIMPEZA's select, on the server road: the shared connection waits for a table or a row
    // a voting computer holds as long as the other server actions do, then fails with the refusal
    // "Outro computador está usando a eleição…", instead of waiting for the server's defaults.
    virtual void BoundCleanupWaits() const = 0;
    // Deletes the closing row id, on the connection that found it; owner owns the records' query.
    virtual void DeleteClosingRow(int id, QObject* owner) const = 0;

    // Checks the picked file and puts it in place of the election after a safety copy;
    // beforeReplacing runs once the file is known good and before the safety copy. Returns the name
    // the safety copy got (empty when there was no election to keep) and what the user should read
    // when the election is in place but something still needs doing (empty when all is done).
    struct Imported
    {
        QString safetyCopy;
        QString warning;
    };
    virtual Imported Import(const QString& picked, const std::function<void()>& beforeReplacing,
                            IProgress& progress) const = 0;
};

namespace ElectionEngine {
    // The engine that the Protocol of the tool's own settings chooses (SQLite when the file is
    // missing: its own steps then report it). The one place that decides the road.
    std::unique_ptr<IElectionEngine> Configured();
} // namespace ElectionEngine

// A refused import: shown without a log line, since nothing failed; after a refused picked file the
// backup window closes, after a refused setting it stays for another try.
class ImportRefused final : public Exception
{
public:
    enum class Then
    {
        StayOpen,
        CloseWindow
    };

    ImportRefused(const QString& message, Then then)
        : Exception(message)
        , m_then(then)
    {
    }
    bool closesWindow() const { return m_then == Then::CloseWindow; }

private:
    Then m_then;
};

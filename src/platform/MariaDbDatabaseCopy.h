#pragma once

#include "platform/DatabaseCopy.h"
#include "platform/ZDriver.h"

#include <QHash>
#include <functional>
#include <memory>

namespace Platform {
    class MariaDbServerSession;
    struct ServerTable;
}

// The election database on a MariaDB server, copied to and from an SQLite election file.
// An export reads every table of the schema in one consistent snapshot while voting computers may
// keep writing. An import loads the file into new tables made like the server's own, values always
// bound, names only matched against the server's, then swaps all tables in one RENAME TABLE.
class TMariaDbDatabaseCopy final : public IDatabaseCopy
{
public:
    // The server, schema, account and client library of the election database.
    static std::unique_ptr<IDatabaseCopy> New(const Platform::ZConnectSettings& server);

    explicit TMariaDbDatabaseCopy(const Platform::ZConnectSettings& server);

    IDatabaseCopy& SetProgress(Progress progress) override;
    IDatabaseCopy& ExportTo(const QString& target) override;
    QString SafetyCopy(const QString& target) override;
    // Always replaces (a file is never the server's database); true when done. A connection lost
    // at the swap is opened again to learn whether the swap was done: then the import goes on.
    bool RestoreFrom(const QString& picked) override;
    // Refuses, changing nothing, a file whose tables, columns or rows the server could not take:
    // among them a row larger than the server's max_allowed_packet; and a server whose keys or
    // triggers the import could not put back as they are. RestoreFrom checks both again.
    void CheckFits(const QString& picked);
    // The name CheckFits and RestoreFrom give the file in their messages: the user's, when they
    // are given a private copy of it.
    void ShowPickedAs(const QString& name);

    // Seconds the swap waits for voting computers to let go of the tables before it gives up.
    static constexpr int LockWaitSeconds = 5;
    // Names of the tables an import loads and of those it replaces, until the old ones are dropped.
    static QString NewTableName(const QString& table);
    static QString OldTableName(const QString& table);

    // The next safety copy remembers what it holds (a fingerprint of every table, read in its
    // snapshot), so that RestoreFrom can tell after the swap whether a vote came in between. Only
    // the import asks for it: the fingerprint reads every row once more.
    void CheckAfterSwap();
    // Old tables that a stopped import left set aside (the swap done, the drop not) may hold votes
    // that no safety copy has: they are copied into a file named as SafetyCopy names it, then
    // dropped. Returns the name given, empty when there were none.
    QString RescueSetAside(const QString& target);

    // A new election: the rows of the tables emptied gone and their numbering started again, column
    // set to value in every row of reset, the other tables as they are. Each of these tables is
    // replaced by a new one made like it, all in one RENAME TABLE, so that the change is whole or
    // none and the space of the old rows goes back with their tables; then as after an import (the
    // votes that came after the last safety copy go into it). Throws, having changed nothing, when
    // it stops before the swap (ChangeOutcomeUnknown when that cannot be known); returns what the
    // user should read when the tables were swapped but something after failed, empty when all is done.
    QString StartAfresh(const QStringList& emptied, const QString& reset, const QString& column, const QString& value);
    // False when StartAfresh could not keep the keys and triggers of these tables as they are (a key
    // of another table refers to one of them, a key named by hand, a trigger of another account):
    // then they are to be cleared in place.
    bool CanStartAfresh(const QStringList& tables);

private:
    struct SwapTexts;
    // Makes a new table like each of tables (keys among them pointing at each other's new table), has
    // fill put in their rows, keeps the triggers of tables aside, and swaps all in one RENAME TABLE;
    // leftovers of a stopped swap are cleaned first. Returns the session that saw the swap done
    // (another when the connection was lost and the swap found done). Throws Exception, having
    // changed nothing, or ChangeOutcomeUnknown.
    std::unique_ptr<Platform::MariaDbServerSession>
    swapIn(std::unique_ptr<Platform::MariaDbServerSession> server, const QList<Platform::ServerTable>& tables,
           const SwapTexts& texts, const std::function<void(Platform::MariaDbServerSession&)>& fill);
    // After the swap: the triggers back on the swapped-in tables, what came after the safety copy
    // kept, the old tables dropped. Throws Exception; the new tables are in place.
    void finishSwap(Platform::MariaDbServerSession& server, const SwapTexts& texts);
    // The export; a safety copy never replaces a file (a taken name gets -2, -3, ...). setAside
    // reads the old tables an import set aside. Returns the name given.
    QString copyTo(const QString& target, bool neverReplace, bool setAside = false);
    // After a swap whose tables set aside differ from what the last safety copy holds (a vote came in
    // between): that copy is made again from them, so that no vote is lost. Throws when it could not
    // be: the tables set aside are then kept for RescueSetAside.
    void copyAgainFromSetAside(const SwapTexts& texts);

    Platform::ZConnectSettings m_server;
    Progress m_progress;
    // The last safety copy this object made, and a fingerprint of each table it holds.
    bool m_checkAfterSwap = false;
    QString m_keptName;
    QString m_shownAs;
    QHash<QString, QString> m_keptFingerprints;
};

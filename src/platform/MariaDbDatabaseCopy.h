#pragma once

#include "platform/DatabaseCopy.h"
#include "platform/ZDriver.h"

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
    // Always replaces (a file is never the server's database); true when done.
    bool RestoreFrom(const QString& picked) override;

    // Seconds the swap waits for voting computers to let go of the tables before it gives up.
    static constexpr int LockWaitSeconds = 5;
    // Names of the tables an import loads and of those it replaces, until the old ones are dropped.
    static QString NewTableName(const QString& table);
    static QString OldTableName(const QString& table);

private:
    // The export; a safety copy never replaces a file (a taken name gets -2, -3, ...). Returns the name given.
    QString copyTo(const QString& target, bool neverReplace);

    Platform::ZConnectSettings m_server;
    Progress m_progress;
};

#pragma once

#include "db/ToolSettings.h"

#include <QString>
#include <memory>

class TZConnection;

// The connector's own road to the election database: one connection for the whole process,
// configured and connected from the program's own settings file. Kind 0 is SQLite, 1 MariaDB;
// any other kind configures nothing. Every operation returns that one connection.
class IDataBaseMySQLConnector
{
public:
    virtual ~IDataBaseMySQLConnector() = default;
    // Configured by the Protocol element ("MariaDB-5" or "sqlite-3", exactly). A failure to read
    // that element goes to the caller; every later failure is shown in the plain message box.
    virtual TZConnection* GetConnection() = 0;
    virtual TZConnection* GetConnectionByKind(int kind) = 0;
    virtual TZConnection* GetConnectionFromSettings(int kind, const TConnectionSettings& settings) = 0;
};

class TDataBaseMySQLConnector final : public IDataBaseMySQLConnector
{
public:
    // Creates the process-wide connection on first use (owned by the application object) and
    // runs the settings check, which may show the settings dialog before it returns.
    static std::shared_ptr<IDataBaseMySQLConnector> New();

    TZConnection* GetConnection() override;
    TZConnection* GetConnectionByKind(int kind) override;
    TZConnection* GetConnectionFromSettings(int kind, const TConnectionSettings& settings) override;

    // The process-wide connection; null before the first New.
    static TZConnection* sharedConnection();
};

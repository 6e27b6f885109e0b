#pragma once

#include "platform/ZDriver.h"

#include <QString>
#include <memory>

namespace Platform {
    class MariaDbServerSession;
}

class TZConnection;

// Which engine holds the election database, as the tool's own settings file names it (Protocol),
// and for a server the values that reach it (Host, Port, User, Password, DataBase, LibPath).
struct ElectionRoad
{
    bool onServer = false;
    Platform::ZConnectSettings server;

    // Read from the tool's own settings file; a missing file is the SQLite road, whose own steps
    // then report it. Throws Exception when the file exists but a value cannot be read.
    static ElectionRoad Read();

    // The tool's own connection to the election server, connected with these values. Throws
    // "Sem conexão com o banco de dados", CR and the cause when the server cannot be reached.
    TZConnection* Connect() const;
    // Connects a connection of its own with these values and closes it; throws as Connect does.
    void CheckReachable() const;
    // A session of its own on the server, which keeps the server's error numbers; throws as Connect does.
    std::unique_ptr<Platform::MariaDbServerSession> OpenSession() const;
};

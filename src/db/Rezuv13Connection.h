#pragma once

#include <QString>
#include <memory>

class TZConnection;

// The shared connection through which the process-wide query object reaches the election database.
// Database kind: 0 SQLite (values from the tool's own settings file), 1 MariaDB (values from the
// encrypted MariaDB connection file), any other value configures nothing. Every kind reads the
// MariaDB connection file; a malformed one is shown in a box and the connect goes on. Every Connect and
// ConnectWith returns the same connection object, which lives until the program ends; callers
// never free it. Failures throw Exception "Sem conexão com o banco de dados", CR, the cause.
class IConnection
{
public:
    virtual ~IConnection() = default;
    virtual TZConnection* Connect(int kind) = 0;
    // Deletes the tool's own settings file and appends one record to the MariaDB connection file.
    virtual void SaveConnection(const QString& host, const QString& database, const QString& user,
                                const QString& password)
        = 0;
    virtual TZConnection* ConnectWith(const QString& host, const QString& database, const QString& user,
                                      const QString& password, const QString& protocol, const QString& libraryLocation,
                                      int port)
        = 0;
};

class TConnection final : public IConnection
{
public:
    // Creates the shared connection on first use.
    static std::shared_ptr<IConnection> New();
    // The shared connection, or null before the first New.
    static TZConnection* SharedConnection();

    // Reads the voting program's MariaDB connection file as every Connect does (once per action
    // within a OneReadPerAction): trouble with it is shown in a box ("Erro ao processar o
    // arquivo!"), once per action, and the steps go on. Returns the decrypted text.
    static QString ReadConnectionRecord();

    TZConnection* Connect(int kind) override;
    void SaveConnection(const QString& host, const QString& database, const QString& user,
                        const QString& password) override;
    TZConnection* ConnectWith(const QString& host, const QString& database, const QString& user,
                              const QString& password, const QString& protocol, const QString& libraryLocation,
                              int port) override;
};

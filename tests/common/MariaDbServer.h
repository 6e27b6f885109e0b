#pragma once

#include "platform/ZDriver.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A throwaway MariaDB server for tests: a fresh data folder, a unix socket in it and a free
// loopback port, an account with a password @'127.0.0.1' and an empty utf8mb4 schema. The
// server is stopped (by its process id) when the object goes. Start it once per test program:
//
//     void initTestCase() { VIRAVOZEDAVEROV_REQUIRE_MARIADB(m_server); }
class MariaDbServer
{
public:
    MariaDbServer() = default;
    ~MariaDbServer();
    MariaDbServer(const MariaDbServer&) = delete;
    MariaDbServer& operator=(const MariaDbServer&) = delete;

    // Installs the data folder and starts the server; false with error() set when it cannot.
    // A preferred port is used when it is free on the loopback address; otherwise any free port.
    bool start(int preferredPort = 0);
    void stop();
    // SIGKILL to the server this object started, waited for: a crash, for the tests of one.
    void kill();
    // Starts the server again on its folder and port after stop() or kill(), nothing installed;
    // more: options for this start only. False with error() set when it does not answer.
    bool restart(const QStringList& more = {});
    // Runs mariadbd on the folder of this stopped server with more options, to its end (a one-off
    // such as a recovery); its output in *output. False with error() set when it fails.
    bool runOnce(const QStringList& more, QString* output);
    bool isRunning() const;
    QString error() const { return m_error; }

    // True when a missing or broken server must fail the test instead of skipping it (CI=true).
    static bool mustRun();
    // A port the kernel hands out as free on the loopback address (preferred when that one is free).
    static int freeLoopbackPort(int preferred = 0);

    // Before start(), for a node of a cluster: more mariadbd options ({port} stands for the SQL port); run as the service account
    // mysql, its folders its own (Galera's rsync transfer cannot run as root); and whether the
    // account and schema are made here (a joining node receives them from the cluster).
    void setNodeOptions(const QStringList& options, bool serviceAccount, bool makeAccount);
    // This server's folder (data/, tmp/, server.log), empty before start().
    QString folder() const { return m_dir ? m_dir->path() : QString(); }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    QString socket() const;
    QString user() const { return QStringLiteral("eleicao_user"); }
    QString password() const { return QStringLiteral("s3nh@'\"\\;x%"); }
    QString database() const { return QStringLiteral("eleicao"); }
    // The values above, as the tool's connections take them.
    Platform::ZConnectSettings connectSettings() const
    {
        Platform::ZConnectSettings settings;
        settings.hostName = host();
        settings.port = port();
        settings.user = user();
        settings.password = password();
        settings.database = database();
        return settings;
    }

    // Runs SQL as the server's administrator (through the socket) with the mariadb client;
    // returns false with error() set on failure. Output goes to *output when given.
    bool adminSql(const QString& sql, QString* output = nullptr);
    // text as an SQL string literal, quoted.
    static QString sqlText(const QString& text);
    // Empties the schema and creates the election's tables, keys and trigger from
    // tests/data/election-mariadb.sql, as the test account (the trigger's definer is the account
    // the tool connects with). False with error() set on failure.
    bool loadElection();

private:
    bool fail(const QString& message);
    static QString findProgram(const QString& name);
    static QString runningAccount();
    // mariadbd's options for this server's folder, port and node options.
    QStringList arguments() const;
    // Runs a mariadbd as the server's account, ended with the test program.
    void prepare(QProcess& process) const;
    // Starts mariadbd on port and waits until it answers; false (and no process) when it does not.
    bool launch(int port, const QStringList& more = {});

    bool serviceAccount() const { return m_serviceAccount; }

    std::unique_ptr<QTemporaryDir> m_dir;
    QStringList m_nodeOptions;
    bool m_serviceAccount = false;
    bool m_makeAccount = true;
    std::unique_ptr<QProcess> m_server;
    int m_port = 0;
    QString m_error;
};

#define VIRAVOZEDAVEROV_REQUIRE_MARIADB(server)                                                                        \
    do {                                                                                                               \
        if (!(server).start()) {                                                                                       \
            if (MariaDbServer::mustRun()) {                                                                            \
                QFAIL(qPrintable((server).error()));                                                                   \
            }                                                                                                          \
            QSKIP(qPrintable((server).error()));                                                                       \
        }                                                                                                              \
    } while (false)

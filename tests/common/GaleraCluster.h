#pragma once

#include "MariaDbServer.h"

#include <QString>
#include <array>

// Three throwaway MariaDB servers joined in a Galera cluster on the loopback address, each a
// MariaDbServer with its own folder and ports, run as the account mysql (Galera's rsync transfer
// cannot run as root). Node 0 bootstraps the cluster and holds the test account and schema; 1 and 2
// receive them when they join. Start it once per test program, it takes tens of seconds:
//
//     void initTestCase() { VIRAVOZEDAVEROV_REQUIRE_GALERA(m_cluster); }
class GaleraCluster
{
public:
    static constexpr int Size = 3;

    GaleraCluster() = default;
    ~GaleraCluster();
    GaleraCluster(const GaleraCluster&) = delete;
    GaleraCluster& operator=(const GaleraCluster&) = delete;

    // Starts the three nodes, each waited for until it is Synced; false with error() set when one cannot.
    bool start();
    QString error() const { return m_error; }
    static QString provider() { return QStringLiteral("/usr/lib/galera/libgalera_smm.so"); }

    MariaDbServer& node(int index) { return m_nodes.at(static_cast<size_t>(index)); }

    // SIGKILL to a node (the process this fixture started), waited for: the others go on without it.
    void kill(int index);
    // Starts a killed or stopped node again on its folder and ports and waits until it is Synced in
    // the whole cluster again; false with error() set when it is not within bound.
    bool restart(int index);

    // A status variable of a node (SHOW GLOBAL STATUS), read by its administrator; empty when it cannot.
    QString status(int index, const QString& variable);
    // Waits until the node says Synced in a Primary cluster of size nodes; false with error() set
    // when that does not come within bound.
    bool waitSynced(int index, int size = Size, int boundMs = 240000);

private:
    QStringList nodeOptions(int index, bool bootstrap) const;
    bool startNode(int index, bool bootstrap, int size);
    bool fail(const QString& message);

    std::array<MariaDbServer, Size> m_nodes;
    std::array<int, Size> m_groupPorts {};
    std::array<int, Size> m_incrementalPorts {};
    std::array<int, Size> m_transferPorts {};
    std::array<int, Size> m_sqlPorts {};
    QString m_error;
};

#define VIRAVOZEDAVEROV_REQUIRE_GALERA(cluster)                                                                        \
    do {                                                                                                               \
        if (!(cluster).start()) {                                                                                      \
            if (MariaDbServer::mustRun()) {                                                                            \
                QFAIL(qPrintable((cluster).error()));                                                                  \
            }                                                                                                          \
            QSKIP(qPrintable((cluster).error()));                                                                      \
        }                                                                                                              \
    } while (false)

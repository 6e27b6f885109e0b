#include "GaleraCluster.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <unistd.h>

GaleraCluster::~GaleraCluster()
{
    // The last to go bootstraps nothing: the order only spares the others a view change each.
    for (int index = Size - 1; index >= 0; --index) {
        node(index).stop();
    }
}

bool GaleraCluster::fail(const QString& message)
{
    m_error = message;
    return false;
}

bool GaleraCluster::start()
{
    if (!QFileInfo::exists(provider())) {
        return fail(QStringLiteral("the Galera provider %1 is missing; install galera-4 with scripts/deps").arg(provider()));
    }
    if (::geteuid() != 0) {
        return fail(QStringLiteral("the Galera test cluster runs its nodes as the account mysql: run the test as root"));
    }
    // Four distinct ports a node: SQL, group communication, incremental and whole transfers.
    QSet<int> taken;
    auto freshPort = [&taken]() {
        for (int attempt = 0; attempt < 50; ++attempt) {
            const int port = MariaDbServer::freeLoopbackPort();
            if (port != 0 && !taken.contains(port)) {
                taken.insert(port);
                return port;
            }
        }
        return 0;
    };
    for (int index = 0; index < Size; ++index) {
        m_sqlPorts[index] = freshPort();
        m_groupPorts[index] = freshPort();
        m_incrementalPorts[index] = freshPort();
        m_transferPorts[index] = freshPort();
    }
    if (taken.contains(0) || taken.size() != 4 * Size) {
        return fail(QStringLiteral("no free loopback ports for the cluster"));
    }
    for (int index = 0; index < Size; ++index) {
        if (!startNode(index, index == 0, index + 1)) {
            return false;
        }
    }
    m_error.clear();
    return true;
}

QStringList GaleraCluster::nodeOptions(int index, bool bootstrap) const
{
    QStringList members;
    for (int port : m_groupPorts) {
        members << QStringLiteral("127.0.0.1:%1").arg(port);
    }
    QStringList options {
        QStringLiteral("--wsrep-on=ON"),
        QStringLiteral("--wsrep-provider=") + provider(),
        QStringLiteral("--wsrep-cluster-name=viravozedaverov-test"),
        QStringLiteral("--wsrep-cluster-address=gcomm://") + members.join(QLatin1Char(',')),
        QStringLiteral("--wsrep-provider-options=gmcast.listen_addr=tcp://127.0.0.1:%1;ist.recv_addr=127.0.0.1:%2")
            .arg(m_groupPorts[index])
            .arg(m_incrementalPorts[index]),
        QStringLiteral("--wsrep-node-address=127.0.0.1"),
        // Where clients reach the node, as the others list it (wsrep_incoming_addresses); AUTO is no address.
        QStringLiteral("--wsrep-node-incoming-address=127.0.0.1:{port}"),
        QStringLiteral("--wsrep-node-name=node%1").arg(index + 1),
        QStringLiteral("--wsrep-sst-method=rsync"),
        QStringLiteral("--wsrep-sst-receive-address=127.0.0.1:%1").arg(m_transferPorts[index]),
        QStringLiteral("--binlog-format=ROW"),
        QStringLiteral("--innodb-autoinc-lock-mode=2"),
    };
    if (bootstrap) {
        options << QStringLiteral("--wsrep-new-cluster");
    }
    return options;
}

bool GaleraCluster::startNode(int index, bool bootstrap, int size)
{
    MariaDbServer& server = node(index);
    // Only the first node makes the account and schema: the others receive them when they join.
    server.setNodeOptions(nodeOptions(index, bootstrap), true, bootstrap);
    if (!server.start(m_sqlPorts[index])) {
        return fail(QStringLiteral("cluster node %1 did not start: %2").arg(index + 1).arg(server.error()));
    }
    return waitSynced(index, size);
}

void GaleraCluster::kill(int index)
{
    node(index).kill();
}

bool GaleraCluster::restart(int index)
{
    MariaDbServer& server = node(index);
    server.kill();
    // Back into the running cluster, never a cluster of its own.
    server.setNodeOptions(nodeOptions(index, false), true, false);
    // A node that was killed left no position in grastate.dat and would take a whole copy of another
    // node's data (rsync). Its position recovered from InnoDB lets it take only the write sets it
    // missed, from the others' cache, as mysqld_safe does it; without one it takes the whole copy.
    // mysqld_safe passes it as --wsrep-start-position, which Galera 4 passes over for its own state
    // file: it goes there.
    QString recovery;
    if (server.runOnce({ QStringLiteral("--wsrep-recover") }, &recovery)) {
        static const QRegularExpression recovered(QStringLiteral("Recovered position: ([0-9a-f-]+):([0-9]+)\\b"));
        const QRegularExpressionMatch position = recovered.match(recovery);
        QFile state(server.folder() + QStringLiteral("/data/grastate.dat"));
        if (position.hasMatch() && state.open(QIODevice::ReadWrite)) {
            // Rewritten in place: the file stays the service account's.
            QStringList lines = QString::fromUtf8(state.readAll()).split(QLatin1Char('\n'));
            for (QString& line : lines) {
                if (line.startsWith(QLatin1String("uuid:"))) {
                    line = QStringLiteral("uuid:    ") + position.captured(1);
                } else if (line.startsWith(QLatin1String("seqno:"))) {
                    line = QStringLiteral("seqno:   ") + position.captured(2);
                }
            }
            state.resize(0);
            state.seek(0);
            state.write(lines.join(QLatin1Char('\n')).toUtf8());
        }
    }
    if (!server.restart()) {
        return fail(QStringLiteral("cluster node %1 did not start again: %2").arg(index + 1).arg(server.error()));
    }
    return waitSynced(index);
}

QString GaleraCluster::status(int index, const QString& variable)
{
    QString value;
    if (!node(index).adminSql(QStringLiteral("SHOW GLOBAL STATUS LIKE '%1'").arg(variable), &value)) {
        return {};
    }
    return value.section(QLatin1Char('\t'), 1).trimmed();
}

bool GaleraCluster::waitSynced(int index, int size, int boundMs)
{
    const QDeadlineTimer deadline(boundMs);
    QString state;
    while (node(index).isRunning() && !deadline.hasExpired()) {
        state = status(index, QStringLiteral("wsrep_local_state_comment"));
        if (state == QLatin1String("Synced")
            && status(index, QStringLiteral("wsrep_cluster_status")) == QLatin1String("Primary")
            && status(index, QStringLiteral("wsrep_cluster_size")).toInt() == size) {
            return true;
        }
        QThread::msleep(200);
    }
    QFile log(node(index).folder() + QStringLiteral("/server.log"));
    log.open(QIODevice::ReadOnly);
    return fail(QStringLiteral("cluster node %1 is not Synced in a cluster of %2 (state \"%3\"): %4")
                    .arg(index + 1)
                    .arg(size)
                    .arg(state, QString::fromLocal8Bit(log.readAll().right(3000))));
}

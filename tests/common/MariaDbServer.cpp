/*
 * Sets up and runs a throwaway MariaDB server in a temporary folder. start() installs a fresh data
 * folder, launches mariadbd on a free loopback port, waits until it answers SQL, and then makes
 * the test schema and account unless told not to. The folder and port outlive the process, so
 * after kill() or stop() the same data can be started again by restart() or opened for a single
 * run by runOnce(). Both ways of running the program share arguments() and prepare(), which keeps
 * folder, account and options the same. Failures return false and leave their text in m_error.
 */
#include "MariaDbServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

// Binds a socket to the port and reads back which one it got; preferred 0 lets the kernel choose.
// The port is released before the return, so another process can take it first, and start()
// therefore tries more than once.
int MariaDbServer::freeLoopbackPort(int preferred)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return 0;
    }
    // Like the server itself: a port whose old connections linger in TIME_WAIT is free.
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(preferred));
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    // The preferred port is taken: ask once more for any. The inner call has preferred 0, so it
    // cannot recurse again.
    if (port == 0 && preferred != 0) {
        return freeLoopbackPort(0);
    }
    return port;
}


QString MariaDbServer::sqlText(const QString& text)
{
    QString escaped = text;
    // Backslashes go first; the other way round, those put before the quotes would be doubled as
    // well. The text it's becomes 'it\'s'.
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(QLatin1String("'"), QLatin1String("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

MariaDbServer::~MariaDbServer()
{
    stop();
}

// Just stored: a running server keeps the options it has, and the next launch or runOnce() picks
// these up. Call it before start() or restart().
void MariaDbServer::setNodeOptions(const QStringList& options, bool serviceAccount, bool makeAccount)
{
    m_nodeOptions = options;
    m_serviceAccount = serviceAccount;
    m_makeAccount = makeAccount;
}

bool MariaDbServer::mustRun()
{
    return qgetenv("CI").trimmed().toLower() == "true";
}

QString MariaDbServer::findProgram(const QString& name)
{
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty()) {
        return found;
    }
    return QStandardPaths::findExecutable(name, { QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin") });
}

QString MariaDbServer::runningAccount()
{
    const QString login = QString::fromLocal8Bit(qgetenv("USER").isEmpty() ? "root" : qgetenv("USER"));
    // The effective user decides, whatever USER says: mariadbd refuses to run as root unless
    // --user=root names it.
    return ::geteuid() == 0 ? QStringLiteral("root") : login;
}

QString MariaDbServer::socket() const
{
    return m_dir ? m_dir->filePath(QStringLiteral("mysqld.sock")) : QString();
}

bool MariaDbServer::isRunning() const
{
    // A process that is still starting counts as running.
    return m_server && m_server->state() != QProcess::NotRunning;
}

// Stops the server too, so a failed start leaves no process behind. The folder stays, and callers
// can still read the log while they build the message.
bool MariaDbServer::fail(const QString& message)
{
    m_error = message;
    stop();
    return false;
}

bool MariaDbServer::start(int preferredPort)
{
    if (isRunning()) {
        return true;
    }
    const QString installer = findProgram(QStringLiteral("mariadb-install-db"));
    if (findProgram(QStringLiteral("mariadbd")).isEmpty() || installer.isEmpty()
        || findProgram(QStringLiteral("mariadb")).isEmpty()) {
        return fail(QStringLiteral("MariaDB server programs not found (mariadbd, mariadb-install-db, mariadb); "
                                   "install them with scripts/deps"));
    }
    // A folder from an earlier start is removed here with its data; the check at the top made sure
    // that no server still runs on it.
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/mariadb-test-XXXXXX"));
    if (!m_dir->isValid()) {
        return fail(QStringLiteral("no temporary folder for the MariaDB data"));
    }
    const QString data = m_dir->filePath(QStringLiteral("data"));
    // A temporary folder of its own: two test servers set up at once with /tmp as their tmpdir lost
    // each other's temporary tables ("Could not remove temporary table", then the set-up aborted).
    const QString temporary = m_dir->filePath(QStringLiteral("tmp"));
    if (!QDir().mkpath(temporary)) {
        return fail(QStringLiteral("no temporary folder for the MariaDB server"));
    }
    QString osUser = runningAccount();
    if (m_serviceAccount) {
        const passwd* account = ::getpwnam("mysql");
        if (::geteuid() != 0 || !account) {
            return fail(QStringLiteral("a cluster node runs as the account mysql: run as root with mariadb-server installed"));
        }
        osUser = QStringLiteral("mysql");
        // QTemporaryDir makes a folder that its owner alone may enter, so both must change hands
        // before the installer and the server work in them as mysql.
        for (const QString& path : { m_dir->path(), temporary }) {
            if (::chown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid) != 0) {
                return fail(QStringLiteral("cannot give %1 to the account mysql").arg(path));
            }
        }
    }

    // Always --no-defaults: the system's option files point at /run/mysqld.
    QProcess install;
    // The method "normal" gives root a login without a password, which adminSql() relies on.
    install.start(installer,
                  { QStringLiteral("--no-defaults"), QStringLiteral("--user=") + osUser,
                    QStringLiteral("--datadir=") + data, QStringLiteral("--tmpdir=") + temporary,
                    QStringLiteral("--auth-root-authentication-method=normal"),
                    QStringLiteral("--skip-test-db") });
    // An installer that could not be started at all also fails at waitForFinished.
    if (!install.waitForFinished(120000) || install.exitStatus() != QProcess::NormalExit || install.exitCode() != 0) {
        return fail(QStringLiteral("mariadb-install-db failed: ")
                    + QString::fromLocal8Bit(install.readAllStandardError() + install.readAllStandardOutput()));
    }

    // The first round asks for the preferred port, the other two for any free one. launch() kills
    // a server that did not become ready, so isRunning() tells whether the round succeeded.
    for (int attempt = 0; attempt < 3 && !isRunning(); ++attempt) {
        // The port may have been taken in between; then another one.
        launch(freeLoopbackPort(attempt == 0 ? preferredPort : 0));
    }
    if (!isRunning()) {
        QFile log(m_dir->filePath(QStringLiteral("server.log")));
        log.open(QIODevice::ReadOnly);
        return fail(QStringLiteral("mariadbd did not start: ") + QString::fromLocal8Bit(log.readAll().right(2000)));
    }

    if (!m_makeAccount) {
        m_error.clear();
        return true;
    }
    // With --skip-name-resolve accounts are matched by address, so the host is written as a number
    // and not as localhost.
    const QString account = sqlText(user()) + QStringLiteral("@'127.0.0.1'");
    if (!adminSql(QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4; "
                                 "CREATE USER %2 IDENTIFIED BY %3; "
                                 "GRANT ALL PRIVILEGES ON %1.* TO %2;")
                      .arg(database(), account, sqlText(password())))) {
        return fail(QStringLiteral("could not create the test account: ") + m_error);
    }
    m_error.clear();
    return true;
}

QStringList MariaDbServer::arguments() const
{
    const QString osUser = m_serviceAccount ? QStringLiteral("mysql") : runningAccount();
    return QStringList { QStringLiteral("--no-defaults"),
                         QStringLiteral("--user=") + osUser,
                         QStringLiteral("--datadir=") + m_dir->filePath(QStringLiteral("data")),
                         QStringLiteral("--tmpdir=") + m_dir->filePath(QStringLiteral("tmp")),
                         QStringLiteral("--socket=") + socket(),
                         QStringLiteral("--pid-file=") + m_dir->filePath(QStringLiteral("mysqld.pid")),
                         QStringLiteral("--port=%1").arg(m_port),
                         QStringLiteral("--bind-address=127.0.0.1"),
                         QStringLiteral("--skip-networking=0"),
                         QStringLiteral("--skip-name-resolve"),
                         QStringLiteral("--innodb-buffer-pool-size=64M"),
                         QStringLiteral("--skip-log-bin"),
                         QStringLiteral("--character-set-server=utf8mb4"),
                         QStringLiteral("--collation-server=utf8mb4_general_ci") }
    + QStringList(m_nodeOptions).replaceInStrings(QStringLiteral("{port}"), QString::number(m_port));
}

void MariaDbServer::prepare(QProcess& process) const
{
    // A test program that dies (a timeout, a crash) takes its server with it. A change of user
    // clears that wish: the service account is taken first, here, not by mariadbd's --user.
    const passwd* account = m_serviceAccount ? ::getpwnam("mysql") : nullptr;
    // Looked up here in the parent: between fork and exec the child should keep to plain system
    // calls. A uid of 0 means no change of user.
    const uid_t uid = account ? account->pw_uid : 0;
    const gid_t gid = account ? account->pw_gid : 0;
    // Groups go first, then gid, then uid, since after setuid the process may no longer change the
    // others. If a step fails the child exits and mariadbd does not run with root's rights. Linux
    // sends the death signal when the thread that started the child ends, so start servers from a
    // thread that lives as long as they are needed.
    process.setChildProcessModifier([uid, gid] {
        if (uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
            ::_exit(126);
        }
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
}

// Needs a folder from start() and no running server, as two processes cannot share the data
// folder. The output is written on failure too, so unlike in adminSql() the pointer must not be
// null.
bool MariaDbServer::runOnce(const QStringList& more, QString* output)
{
    if (!m_dir || isRunning()) {
        return fail(QStringLiteral("mariadbd runs once only on the folder of a stopped server"));
    }
    QProcess once;
    once.setProcessChannelMode(QProcess::MergedChannels);
    prepare(once);
    once.start(findProgram(QStringLiteral("mariadbd")), arguments() + more);
    const bool ended = once.waitForFinished(120000);
    *output = QString::fromLocal8Bit(once.readAll());
    if (!ended || once.exitStatus() != QProcess::NormalExit || once.exitCode() != 0) {
        once.kill();
        once.waitForFinished(10000);
        m_error = QStringLiteral("mariadbd %1 failed: %2").arg(more.join(QLatin1Char(' ')), output->right(2000));
        return false;
    }
    return true;
}

bool MariaDbServer::launch(int port, const QStringList& more)
{
    // Set before arguments() is called below, which reads it for --port and {port}.
    m_port = port;
    m_server = std::make_unique<QProcess>();
    m_server->setProcessChannelMode(QProcess::MergedChannels);
    // Appended: a restarted server's log follows the one it had before.
    m_server->setStandardOutputFile(m_dir->filePath(QStringLiteral("server.log")), QIODevice::Append);
    prepare(*m_server);
    m_server->start(findProgram(QStringLiteral("mariadbd")), arguments() + more);
    if (!m_server->waitForStarted(10000)) {
        m_server.reset();
        return false;
    }
    // A joining cluster node first receives the whole data folder from another one.
    const QDeadlineTimer deadline(m_nodeOptions.isEmpty() ? 60000 : 240000);
    // Ready means that a query succeeds, not that the process exists. The look for the socket file
    // spares starting a client every 100 ms before there is anything to connect to. Failed tries
    // leave text in m_error, which start() and restart() clear on success.
    while (isRunning() && !deadline.hasExpired()) {
        if (QFileInfo::exists(socket()) && adminSql(QStringLiteral("select 1"))) {
            return true;
        }
        QThread::msleep(100);
    }
    // Out of time or already ended: the process must be gone before the next try opens the same
    // data folder.
    if (m_server) {
        m_server->kill();
        m_server->waitForFinished(10000);
    }
    return false;
}

// SIGKILL gives the server no chance to shut down in order, so the next start has to recover from
// the data folder as after a crash.
void MariaDbServer::kill()
{
    if (m_server && m_server->state() != QProcess::NotRunning) {
        m_server->kill();
        m_server->waitForFinished(30000);
    }
}

bool MariaDbServer::restart(const QStringList& more)
{
    if (!m_dir || m_port == 0) {
        return fail(QStringLiteral("the server was never started"));
    }
    kill();
    m_server.reset();
    // The same port as before, with no other one tried, so clients can reconnect to the address
    // they know.
    if (!launch(m_port, more)) {
        QFile log(m_dir->filePath(QStringLiteral("server.log")));
        log.open(QIODevice::ReadOnly);
        return fail(QStringLiteral("mariadbd did not start again on port %1: ").arg(m_port)
                    + QString::fromLocal8Bit(log.readAll().right(2000)));
    }
    m_error.clear();
    return true;
}

// Runs as root over the socket file, so it works before the test account exists. Rows come back
// one a line with tabs between columns and no header: SHOW STATUS gives a name, a tab and the
// value, which GaleraCluster::status() splits. On failure output is left untouched.
bool MariaDbServer::adminSql(const QString& sql, QString* output)
{
    QProcess client;
    client.start(findProgram(QStringLiteral("mariadb")),
                 { QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + socket(), QStringLiteral("-uroot"),
                   QStringLiteral("--batch"), QStringLiteral("--skip-column-names"), QStringLiteral("-e"), sql });
    if (!client.waitForFinished(60000) || client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        m_error = QString::fromLocal8Bit(client.readAllStandardError());
        return false;
    }
    if (output) {
        *output = QString::fromUtf8(client.readAllStandardOutput());
    }
    return true;
}

bool MariaDbServer::loadElection()
{
    // Tables referred to by a foreign key go with the schema; the account's grants stay.
    if (!adminSql(QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1 CHARACTER SET utf8mb4;")
                      .arg(database()))) {
        return false;
    }
    // The file is loaded as the test account over TCP, the way a client would connect, and the
    // password goes through the environment to stay off the command line. A failure midway leaves
    // the schema partly filled; the next call drops it first.
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MYSQL_PWD"), password());
    client.setProcessEnvironment(environment);
    client.setStandardInputFile(QStringLiteral(VIRAVOZEDAVEROV_ELECTION_MARIADB_SQL));
    client.start(findProgram(QStringLiteral("mariadb")),
                 { QStringLiteral("--no-defaults"), QStringLiteral("--protocol=tcp"), QStringLiteral("-h"), host(),
                   QStringLiteral("-P"), QString::number(port()), QStringLiteral("-u"), user(), database() });
    if (!client.waitForFinished(60000) || client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        m_error = QStringLiteral("election-mariadb.sql: ") + QString::fromLocal8Bit(client.readAllStandardError());
        return false;
    }
    return true;
}

// Does nothing without a process, so it can be called repeatedly, as fail() and the destructor may
// do. The folder and port are kept, so restart() works afterwards.
void MariaDbServer::stop()
{
    if (!m_server) {
        return;
    }
    if (m_server->state() != QProcess::NotRunning) {
        // SIGTERM to the process we started, then SIGKILL if it does not shut down in time.
        m_server->terminate();
        if (!m_server->waitForFinished(30000)) {
            m_server->kill();
            m_server->waitForFinished(10000);
        }
    }
    m_server.reset();
}

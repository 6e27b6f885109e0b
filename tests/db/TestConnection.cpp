/*
 * Drives TConnection along its ways to the one shared TZConnection: Connect with kind 0 takes
 * SQLite values from settings files, kind 1 takes the record that SaveConnection wrote, kind 2
 * uses the values already there, and ConnectWith gets them as arguments. init builds a folder with
 * a database and both settings files, then closes the shared connection and clears its property
 * lines, so a test sees only the lines its own connects add. A failed connect is judged by its
 * message and by the values left on the shared connection, which show how far it got. The MariaDB
 * cases use one server started for the whole run.
 */
#include "ElectionTestDb.h"
#include "MariaDbServer.h"
#include "db/Rezuv13Connection.h"
#include "platform/PlatformConstants.h"
#include "platform/TZConnection.h"
#include "platform/TZQuery.h"
#include "support/Rezuv13FilesEDCrypt.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace ElectionTestDb;

namespace {
    // The encrypted record that SaveConnection writes and kind 1 reads back.
    const QString MariaDbFile = QStringLiteral("config/zozoviruvizi.config");
    // SaveConnection deletes this file, and kind 0 cannot connect without it.
    const QString OwnSettings = QStringLiteral("config/TestConnection.config");
    // First line of a failed connect's message; the reason follows after a carriage return.
    const QString NoConnection = QStringLiteral("Sem conexão com o banco de dados");

    QString cr(std::initializer_list<QString> parts)
    {
        return crText(parts);
    }
} // namespace

// MariaDB cases need the test server; without it they skip, except in CI where they fail.
#define REQUIRE_SERVER()                                                                                               \
    do {                                                                                                               \
        if (!m_server.isRunning()) {                                                                                   \
            if (MariaDbServer::mustRun()) {                                                                            \
                QFAIL(qPrintable(m_server.error()));                                                                   \
            }                                                                                                          \
            QSKIP(qPrintable(m_server.error()));                                                                       \
        }                                                                                                              \
    } while (false)

// Qt Test runs the private slots in the order they are declared, with init and cleanup round each
// test and round each row of a data-driven one. The server lasts for the whole run, while the
// folder and the answerer are renewed each time.
class TestConnection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void twoNewsShareOneConnection();
    void sqliteKindFromSettingsFiles();
    void sqliteKindFailures_data();
    void sqliteKindFailures();
    void otherKindChangesNothing();
    void saveConnectionWritesOneRecord();
    void saveThenConnectMariaDb();
    void secondRecordIgnored();
    void pipeInPasswordShiftsFields();
    void mariaDbFileMissing();
    void connectWith();
    void switchingKindReconnects();

private:
    // A plain private method, not a slot, so Qt Test does not run it by itself; both branches of
    // saveThenConnectMariaDb call it once port 3306 is known to be the test server's.
    void connectThroughSavedRecord();
    // The server's port when SaveConnection's fixed port 3306 is ours; 0 otherwise.
    bool serverOnFixedPort() const { return m_server.isRunning() && m_server.port() == 3306; }

    MariaDbServer m_server;
    std::unique_ptr<TestFolder> m_folder;
    // No test here queues an answer, so a box that appears fails the test in cleanup: failures of
    // TConnection have to come as exceptions.
    std::unique_ptr<ModalAnswerer> m_answerer;
};

// A failed start is not an error here. Each test that needs the server asks isRunning through
// REQUIRE_SERVER, so the SQLite tests still run on a machine without MariaDB.
void TestConnection::initTestCase()
{
    // SaveConnection writes port 3306; the server takes it when it is free.
    m_server.start(3306);
    qInfo("MariaDB test server: port %d %s", m_server.port(), qPrintable(m_server.error()));
}

// The folder has to come first, because the files after it are written and later read by names
// relative to it.
void TestConnection::init()
{
    m_folder = std::make_unique<TestFolder>();
    m_answerer = std::make_unique<ModalAnswerer>();
    // Tests depend on these rows: switchingKindReconnects counts two in eleitores, and
    // sqliteKindFromSettingsFiles relies on the foreign key of voto_eleitor.
    QVERIFY(runSql(QStringLiteral("database.sqlite"), withVoters()));
    // Kind 0 needs this file as well as the tool's own settings below; sqliteKindFailures removes
    // each in turn.
    QVERIFY(writeVotingProgramSettings());
    QVERIFY(writeToolSettings(QStringLiteral("database.sqlite")));
    // The shared connection outlives every test; close it so each test connects in its own folder.
    TConnection::New();
    TConnection::SharedConnection()->SetConnected(false);
    // Every kind 0 connect appends its lines, so without this the exact list and the count in
    // sqliteKindFromSettingsFiles would depend on the tests before. Host, user, password and port
    // are not reset and keep the last test's values.
    TConnection::SharedConnection()->Properties().clear();
}

// The boxes are checked while the answerer still exists, and the connection is closed before the
// folder holding its SQLite file goes.
void TestConnection::cleanup()
{
    // value(0) gives a default box for an empty list, so the message argument can be evaluated
    // even when nothing unexpected was shown.
    QVERIFY2(m_answerer->unexpected().isEmpty(), qPrintable(m_answerer->unexpected().value(0).text));
    TConnection::SharedConnection()->SetConnected(false);
    m_answerer.reset();
    m_folder.reset();
}

void TestConnection::cleanupTestCase()
{
    m_server.stop();
}

// New gives a separate object on each call, yet both hand out the same connection, which is also
// the one SharedConnection returns.
void TestConnection::twoNewsShareOneConnection()
{
    auto first = TConnection::New();
    auto second = TConnection::New();
    QVERIFY(first != second);
    TZConnection* a = first->Connect(0);
    TZConnection* b = second->Connect(0);
    QVERIFY(a);
    QCOMPARE(a, b);
    QCOMPARE(a, TConnection::SharedConnection());
    first.reset();
    second.reset();
    // Dropping every reference leaves the connection open.
    QVERIFY(TConnection::SharedConnection()->Connected());
}

// Fills the shared connection with foreign values first, then checks which of them kind 0
// replaces: database, protocol and library come from the settings file, the four server values
// stay.
void TestConnection::sqliteKindFromSettingsFiles()
{
    QVERIFY(writeToolSettings(QStringLiteral("database.sqlite"), QStringLiteral("sqlite-3"),
                              QStringLiteral("libsqlite3.so.0")));
    // Values an earlier MariaDB connect left: the SQLite kind does not touch them.
    TZConnection* shared = TConnection::SharedConnection();
    shared->SetHostName(QStringLiteral("servidor"));
    shared->SetUser(QStringLiteral("ana"));
    shared->SetPassword(QStringLiteral("s&nh@"));
    shared->SetPort(3307);
    TZConnection* db = TConnection::New()->Connect(0);
    QCOMPARE(db, shared);
    QVERIFY(db->Connected());
    QCOMPARE(db->Database(), QStringLiteral("database.sqlite"));
    QCOMPARE(db->Protocol(), QStringLiteral("sqlite-3"));
    QCOMPARE(db->LibraryLocation(), QStringLiteral("libsqlite3.so.0"));
    // The exact list, order included, holds because init emptied the properties.
    QCOMPARE(db->Properties(), (QStringList { "foreign_keys=TRUE", "codepage=UTF8" }));
    QCOMPARE(db->HostName(), QStringLiteral("servidor"));
    QCOMPARE(db->User(), QStringLiteral("ana"));
    QCOMPARE(db->Password(), QStringLiteral("s&nh@"));
    QCOMPARE(db->Port(), 3307);

    // The foreign-keys line took effect on the open connection.
    TZQuery query;
    query.SetConnection(db);
    // No voter has RA 999. SQLite does not enforce foreign keys unless a connection turns them on,
    // so this insert fails only if the foreign_keys line reached the open session.
    query.SetSQLText(QStringLiteral("insert into voto_eleitor (RA) values ('999')"));
    QVERIFY(failureOf([&] { query.ExecSQL(); }).contains(QStringLiteral("FOREIGN KEY constraint failed")));

    // A second connect keeps the connection open and adds the lines again.
    TConnection::New()->Connect(0);
    // Two lines from the first connect and the same two from the second make four; duplicates are
    // not dropped.
    QCOMPARE(db->Properties().size(), 4);
    QVERIFY(db->Connected());
}

void TestConnection::sqliteKindFailures_data()
{
    // remove is a path inside the test folder, expected the message, and exact tells whether the
    // whole message or only its beginning must match.
    QTest::addColumn<QString>("remove");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("exact");

    QTest::newRow("voting program settings missing")
        << "config/Tulm.config" << cr({ NoConnection, QStringLiteral("Arquivo não encontrado") }) << true;
    // The expected text ends in a blank, since the message goes on after it; only a comparison of
    // the beginning can match.
    QTest::newRow("own settings missing")
        << OwnSettings
        << cr({ NoConnection, QStringLiteral("Não foi possível ler um ou mais elementos"),
                QStringLiteral("Não foi possível abrir o arquivo ") })
        << false;
    QTest::newRow("database file missing")
        << "database.sqlite" << cr({ NoConnection, QStringLiteral("O arquivo de banco de dados database.sqlite") })
        << false;
}

// init runs before every row, so exactly one of the files is missing at a time.
void TestConnection::sqliteKindFailures()
{
    QFETCH(QString, remove);
    QFETCH(QString, expected);
    QFETCH(bool, exact);

    // A wrong path in the table stops the row here, instead of letting a connect with all its
    // files present confuse the result.
    QVERIFY(QFile::remove(remove));
    const QString message = failureOf([] { TConnection::New()->Connect(0); });
    if (exact) {
        QCOMPARE(message, expected);
    } else {
        QVERIFY2(message.startsWith(expected), qPrintable(message));
    }
    QVERIFY(!TConnection::SharedConnection()->Connected());
    // A missing database is never created by the attempt.
    QVERIFY(remove != QLatin1String("database.sqlite") || !QFile::exists(remove));
}

// Kind 2 reads no settings: it leaves an open connection as it is and opens a closed one with its
// present values.
void TestConnection::otherKindChangesNothing()
{
    TZConnection* db = TConnection::New()->Connect(0);
    // A copy taken before the second connect. Had kind 2 acted like kind 0, two more lines would
    // make the lists differ.
    const QStringList properties = db->Properties();
    QCOMPARE(TConnection::New()->Connect(2), db);
    QVERIFY(db->Connected());
    QCOMPARE(db->Database(), QStringLiteral("database.sqlite"));
    QCOMPARE(db->Properties(), properties);

    // Closed, kind 2 opens it again with the values it has.
    db->SetConnected(false);
    TConnection::New()->Connect(2);
    QVERIFY(db->Connected());
    QCOMPARE(db->Protocol(), QStringLiteral("sqlite-3"));
}

void TestConnection::saveConnectionWritesOneRecord()
{
    TConnection::New()->SaveConnection(QStringLiteral("servidor"), QStringLiteral("eleicao"), QStringLiteral("ana"),
                                       QStringLiteral("s&nh@"));
    // The tool's own settings file goes, as the MariaDB file takes over.
    QVERIFY(!QFile::exists(OwnSettings));
    const QByteArray content = m_folder->read(MariaDbFile);
    // One record is base64 characters, a pipe and a line end. Base64 has no pipe, so the first
    // pipe in the file safely ends the ciphertext whatever the plain values hold.
    QVERIFY2(
        QRegularExpression(QStringLiteral("^[A-Za-z0-9+/=]+\\|\\r\\n$")).match(QString::fromLatin1(content)).hasMatch(),
        content.constData());
    const QString plain = TFilesEDCrypt::New()->DecryptText(QString::fromLatin1(content.left(content.indexOf('|'))));
    // The plain text is split by position: 0 host, 1 database, 2 user, 3 password, 4 protocol, 5
    // library, 6 port. Connect(1) sets the protocol "mariadb" although field 4 says MariaDB-10, so
    // field 4 is not what the connection uses.
    QCOMPARE(plain,
             QStringLiteral("servidor|eleicao|ana|s&nh@|MariaDB-10|") + Platform::MariaDbLibrary
                 + QStringLiteral("|3306"));
    // The file holds a password: only its owner may read it.
    QCOMPARE(QFile::permissions(MariaDbFile) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
}

// The record that SaveConnection writes names port 3306, which another server on this machine may hold.
// So the test runs again, by itself, in a private network namespace: there 3306 is free, and the
// server it starts takes it.
void TestConnection::saveThenConnectMariaDb()
{
    // Set by the outer run for its child. The child must take this branch, or it would start a
    // child of its own without end. Its initTestCase has by then started a server inside the
    // namespace.
    if (!qEnvironmentVariableIsEmpty("VIRAVOZEDAVEROV_PRIVATE_NETWORK")) {
        REQUIRE_SERVER();
        QVERIFY2(serverOnFixedPort(), "port 3306 is taken inside the private network namespace");
        connectThroughSavedRecord();
        return;
    }
    QProcess probe;
    probe.start(QStringLiteral("unshare"), { QStringLiteral("--net"), QStringLiteral("true") });
    // The probed command does nothing, so exit code 0 means that a namespace may be made. If
    // unshare is not installed, waitForFinished returns false and the exit code is never looked
    // at.
    const bool namespaces
        = probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    if (!namespaces) {
        // No namespace here (unshare needs privileges): the test runs here when 3306 is its server's.
        if (MariaDbServer::mustRun()) {
            QFAIL("unshare --net is not possible here");
        }
        REQUIRE_SERVER();
        if (!serverOnFixedPort()) {
            QSKIP("no private network namespace here, and port 3306 is taken");
        }
        connectThroughSavedRecord();
        return;
    }
    QProcess inner;
    // Starts from the present environment, because a process environment that is set replaces the
    // whole inherited one; the child would otherwise lose PATH and the rest.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VIRAVOZEDAVEROV_PRIVATE_NETWORK"), QStringLiteral("1"));
    inner.setProcessEnvironment(environment);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    // A new network namespace has its loopback interface down, so it is brought up first. The
    // arguments after the script become $0 and $1, the test program and the one function to run.
    // exec replaces the shell, so the exit code is the test program's.
    inner.start(QStringLiteral("unshare"),
                { QStringLiteral("--net"), QStringLiteral("sh"), QStringLiteral("-c"),
                  QStringLiteral("ip link set lo up && exec \"$0\" \"$1\""), QCoreApplication::applicationFilePath(),
                  QStringLiteral("saveThenConnectMariaDb") });
    QVERIFY(inner.waitForFinished(240000));
    const QString output = QString::fromUtf8(inner.readAll());
    QVERIFY2(inner.exitStatus() == QProcess::NormalExit && inner.exitCode() == 0, qPrintable(output));
    // A skipped test also ends with exit code 0, so the PASS line is needed to know that the child
    // really ran the case.
    QVERIFY2(output.contains(QStringLiteral("PASS   : TestConnection::saveThenConnectMariaDb()")), qPrintable(output));
}

// Needs the server on port 3306: SaveConnection takes no port and always writes that one.
void TestConnection::connectThroughSavedRecord()
{
    TConnection::New()->SaveConnection(m_server.host(), m_server.database(), m_server.user(), m_server.password());
    TZConnection* db = TConnection::New()->Connect(1);
    QVERIFY(db->Connected());
    QCOMPARE(db->HostName(), m_server.host());
    QCOMPARE(db->Database(), m_server.database());
    QCOMPARE(db->User(), m_server.user());
    QCOMPARE(db->Password(), m_server.password());
    QCOMPARE(db->Protocol(), QStringLiteral("mariadb"));
    QCOMPARE(db->LibraryLocation(), Platform::MariaDbLibrary);
    QCOMPARE(db->Port(), 3306);
    QVERIFY(db->Properties().contains(QStringLiteral("codepage=utf8mb4")));

    TZQuery query;
    query.SetConnection(db);
    // Asks the server itself, which proves that the database and the codepage line took effect in
    // the session and were not just stored on the component.
    query.SetSQLText(QStringLiteral("select database() as D, @@character_set_connection as C"));
    query.Open();
    QCOMPARE(query.FieldByName(QStringLiteral("D")).AsString(), m_server.database());
    QCOMPARE(query.FieldByName(QStringLiteral("C")).AsString(), QStringLiteral("utf8mb4"));
}

void TestConnection::secondRecordIgnored()
{
    auto connection = TConnection::New();
    connection->SaveConnection(QStringLiteral("primeiro"), QStringLiteral("base1"), QStringLiteral("u1"),
                               QStringLiteral("p1"));
    connection->SaveConnection(QStringLiteral("segundo"), QStringLiteral("base2"), QStringLiteral("u2"),
                               QStringLiteral("p2"));
    const QByteArray content = m_folder->read(MariaDbFile);
    // Two saves leave both records on one line, "first|second|" and a single line end: two pipes,
    // one line feed.
    QCOMPARE(content.count('|'), 2);
    QVERIFY(content.endsWith("|\r\n"));
    QCOMPARE(content.count('\n'), 1);

    // Connecting to "primeiro" fails (no such host), but the values show which record was read.
    const QString message = failureOf([&] { connection->Connect(1); });
    QVERIFY2(message.startsWith(NoConnection + QChar(13)), qPrintable(message));
    TZConnection* db = TConnection::SharedConnection();
    QCOMPARE(db->HostName(), QStringLiteral("primeiro"));
    QCOMPARE(db->Database(), QStringLiteral("base1"));
    QCOMPARE(db->User(), QStringLiteral("u1"));
    QCOMPARE(db->Password(), QStringLiteral("p1"));
    QCOMPARE(db->Port(), 3306);
    QVERIFY(!db->Connected());
}

// The pipe makes one field too many: servidor, eleicao, ana, a, b, MariaDB-10, the library, 3306.
// Field 3 is then "a", field 5 gives MariaDB-10 as the library, and field 6, read as the port,
// holds the library name and is no integer. Password and library are already set when the port
// fails.
void TestConnection::pipeInPasswordShiftsFields()
{
    TConnection::New()->SaveConnection(QStringLiteral("servidor"), QStringLiteral("eleicao"), QStringLiteral("ana"),
                                       QStringLiteral("a|b"));
    const QString message = failureOf([] { TConnection::New()->Connect(1); });
    QCOMPARE(
        message,
        cr({ NoConnection, QStringLiteral("\"%1\" não é um valor inteiro válido").arg(Platform::MariaDbLibrary) }));
    TZConnection* db = TConnection::SharedConnection();
    QCOMPARE(db->Password(), QStringLiteral("a"));
    QCOMPARE(db->LibraryLocation(), QStringLiteral("MariaDB-10"));
    QCOMPARE(db->Protocol(), QStringLiteral("mariadb"));
    QVERIFY(!db->Connected());
}

// A missing file counts as empty text, which still splits into one empty field. Field 1, the
// database name, is the first one absent, hence the (1) in the message.
void TestConnection::mariaDbFileMissing()
{
    const QString message = failureOf([] { TConnection::New()->Connect(1); });
    QCOMPARE(message, cr({ NoConnection, QStringLiteral("Índice de lista fora dos limites (1)") }));
    // Field 0 of the empty text was there: the host name took it.
    QCOMPARE(TConnection::SharedConnection()->HostName(), QString());
}

void TestConnection::connectWith()
{
    REQUIRE_SERVER();
    auto connection = TConnection::New();
    // The port is passed here, so this test works with the server on any port, unlike those that
    // go through the saved record.
    TZConnection* db
        = connection->ConnectWith(m_server.host(), m_server.database(), m_server.user(), m_server.password(),
                                  QStringLiteral("mariadb"), QString(), m_server.port());
    QVERIFY(db->Connected());
    QCOMPARE(db, TConnection::SharedConnection());
    QCOMPARE(db->Port(), m_server.port());
    QCOMPARE(db->Properties().last(), QStringLiteral("codepage=utf8mb4"));

    // The connection is still open from the first connect, so the refusal shows that the new
    // password went to the server and the old session was not kept.
    const QString message = failureOf([&] {
        connection->ConnectWith(m_server.host(), m_server.database(), m_server.user(), QStringLiteral("errada"),
                                QStringLiteral("mariadb"), QString(), m_server.port());
    });
    QVERIFY2(message.startsWith(NoConnection + QChar(13) + QStringLiteral("Não foi possível conectar")),
             qPrintable(message));
    QVERIFY(message.contains(QStringLiteral("Access denied")));
    QVERIFY(!db->Connected());
    QCOMPARE(db->Password(), QStringLiteral("errada"));
}

void TestConnection::switchingKindReconnects()
{
    REQUIRE_SERVER();
    auto connection = TConnection::New();
    TZConnection* db
        = connection->ConnectWith(m_server.host(), m_server.database(), m_server.user(), m_server.password(),
                                  QStringLiteral("mariadb"), QString(), m_server.port());
    // Kind 0 after a MariaDB connection must reach the SQLite file, not stay on the server.
    connection->Connect(0);
    QVERIFY(db->Connected());
    TZQuery query;
    query.SetConnection(db);
    query.SetSQLText(QStringLiteral("select count(*) as N from eleitores"));
    query.Open();
    // The two voters that init put into the SQLite file; the query would not find them on the
    // server.
    QCOMPARE(query.FieldByName(QStringLiteral("N")).AsInteger(), 2);
    QVERIFY(db->NativeHandle());
    QCOMPARE(db->Dialect(), Platform::SqlDialect::Sqlite);
}

// The .moc include after this is needed because the Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_MAIN(TestConnection)
#include "TestConnection.moc"

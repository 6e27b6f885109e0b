/*
 * Checks the MariaDB side of the connection and query classes against a running server: login,
 * library loading, character sets, parameters, cursors, timeouts, encryption and the wording of
 * failures. The server is required once for the whole class, and the tables are rebuilt before
 * every test. Tests get their connections from one helper, which fills in the server's address and
 * account but does not connect; a test then changes what it needs before the first use. Where a
 * healthy server is not enough, a relay that stalls or a rogue server takes its place at another
 * port.
 */
#include "ElectionTestDb.h"
#include "LoopbackPeers.h"
#include "MariaDbServer.h"
#include "TestCommon.h"
#include "base/Exception.h"
#include "platform/TZConnection.h"
#include "platform/TZQuery.h"
#include "platform/ZDriver.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

class TestZMariaDb : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void protocolNames_data();
    void protocolNames();
    void refusedLogin();
    void libraryFailures_data();
    void libraryFailures();
    void characterSet();
    void parametersAreData_data();
    void parametersAreData();
    void backslashInQuotedTextHidesNoParameter();
    void statementFailure();
    void openReadsRowsAsNeeded();
    void longAndNullValues();
    void integersAtTheirLimits();
    void pingAndReconnect();
    void silentServerEndsTheStatement_data();
    void silentServerEndsTheStatement();
    void passwordNeverGoesOutInClear();
    void encryptedWhenTheServerOffersIt_data();
    void encryptedWhenTheServerOffersIt();
    void clusterFailuresWorded_data();
    void clusterFailuresWorded();

private:
    TZConnection* connection(const QStringList& properties = { "codepage=utf8mb4" });

    MariaDbServer m_server;
    // Parent of every connection made by connection(). They live until cleanupTestCase(), not just
    // until the end of the test that made them.
    std::unique_ptr<QObject> m_owner;
};

void TestZMariaDb::initTestCase()
{
    VIRAVOZEDAVEROV_REQUIRE_MARIADB(m_server);
    m_owner = std::make_unique<QObject>();
}

void TestZMariaDb::init()
{
    // Runs before every test function and every data row. Dropping votacao also restarts its
    // auto_increment, so the first row a test inserts has ID 1. The two voters with VOTOU set to
    // 'SIM' are counted and updated by later tests, so their number matters.
    QVERIFY2(m_server.adminSql(
                 QStringLiteral("use eleicao; drop table if exists votacao; drop table if exists eleitores;"
                                "create table eleitores (RA varchar(20) primary key, VOTOU varchar(3));"
                                "insert into eleitores values ('1', 'SIM'), ('2', 'SIM');"
                                "create table votacao (ID int auto_increment primary key, DATA_HORA varchar(19), "
                                "RA varchar(200), VOTO text, SITUACAO varchar(20)) default charset=utf8mb4;")),
             qPrintable(m_server.error()));
}

void TestZMariaDb::cleanupTestCase()
{
    // Destroying the owner deletes the connections while the server still runs, so they can close
    // normally before it stops.
    m_owner.reset();
    m_server.stop();
}

// Returns a connection that is set up but not yet open. The property list replaces the default
// one, so a caller who passes its own must repeat "codepage=utf8mb4" to keep that character set.
TZConnection* TestZMariaDb::connection(const QStringList& properties)
{
    auto* result = new TZConnection(m_owner.get());
    result->SetProtocol(QStringLiteral("mariadb"));
    result->SetHostName(m_server.host());
    result->SetPort(m_server.port());
    result->SetUser(m_server.user());
    result->SetPassword(m_server.password());
    result->SetDatabase(m_server.database());
    result->Properties() = properties;
    return result;
}

void TestZMariaDb::protocolNames_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::newRow("settings file name") << "MariaDB-5";
    QTest::newRow("shared connection name") << "mariadb";
    QTest::newRow("mysql") << "mysql";
}

void TestZMariaDb::protocolNames()
{
    QFETCH(QString, protocol);
    auto* db = connection();
    // Overrides the name set by the helper; all the names in the table must lead to the same
    // working driver.
    db->SetProtocol(protocol);
    db->SetConnected(true);
    QVERIFY(db->Connected());
    QVERIFY(db->Ping());
}

void TestZMariaDb::refusedLogin()
{
    auto* db = connection();
    db->SetPassword(QStringLiteral("senha-errada-123"));
    const QString message = failureOf([&] { db->Connect(); });
    QVERIFY2(message.contains(QStringLiteral("Access denied")), qPrintable(message));
    // The message has to tell the user which server refused, with host and port, but must not
    // repeat the password that was tried.
    QVERIFY2(message.contains(QStringLiteral("127.0.0.1:%1").arg(m_server.port())), qPrintable(message));
    QVERIFY(!message.contains(QStringLiteral("senha-errada-123")));
    QVERIFY(!db->Connected());

    auto* noServer = connection();
    // Nothing is expected to listen on port 1, so this failure comes from the connection attempt
    // itself and not from a server's answer.
    noServer->SetPort(1);
    QVERIFY(failureOf([&] { noServer->Connect(); }).contains(QStringLiteral("Não foi possível conectar")));
}

void TestZMariaDb::libraryFailures_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("messagePart");
    QTest::newRow("missing file") << "/nao/existe/libmariadb.so.3"
                                  << "banco de dados /nao/existe/libmariadb.so.3:";
    QTest::newRow("windows name of the fixed tail") << "libmysql_64.dll"
                                                    << "banco de dados libmysql_64.dll:";
    // This library can be loaded but has none of the MariaDB client's functions, so the message
    // must name a missing one, which starts with "mysql_". The row needs SQLite's library to be
    // installed.
    QTest::newRow("library of the other engine") << "libsqlite3.so.0"
                                                 << "mysql_";
}

void TestZMariaDb::libraryFailures()
{
    QFETCH(QString, library);
    QFETCH(QString, messagePart);
    auto* db = connection();
    db->SetLibraryLocation(library);
    const QString message = failureOf([&] { db->Connect(); });
    QVERIFY2(message.contains(messagePart), qPrintable(message));
    // Whatever the reason, the user must be able to see which library was tried.
    QVERIFY2(message.contains(library), qPrintable(message));
    QVERIFY(!db->Connected());
}

void TestZMariaDb::characterSet()
{
    auto* db = connection();
    TZQuery query;
    query.SetConnection(db);
    // Asks the server what it believes the session's character sets to be, which shows that the
    // "codepage" property reached it.
    query.SetSQLText(QStringLiteral("select @@character_set_client as C, @@character_set_results as R"));
    query.Open();
    QCOMPARE(query.FieldByName(QStringLiteral("C")).AsString(), QStringLiteral("utf8mb4"));
    QCOMPARE(query.FieldByName(QStringLiteral("R")).AsString(), QStringLiteral("utf8mb4"));

    // Four-byte characters survive the trip only with utf8mb4.
    const QString text = QStringLiteral("Eleição ✓ 😀");
    query.SetSQLText(QStringLiteral("insert into votacao (RA, VOTO) values (:RA, :RA)"));
    // The name is given in lower case and set once, yet it fills both uses of :RA in the
    // statement.
    query.ParamByName(QStringLiteral("ra")).SetAsString(text);
    query.ExecSQL();
    query.SetSQLText(QStringLiteral("select RA, char_length(RA) as L from votacao"));
    query.Open();
    QCOMPARE(query.FieldByName(QStringLiteral("RA")).AsString(), text);
    // char_length counts characters, while QString counts the emoji as two units. The text is 11
    // code points but 12 units long, so size() would be the wrong thing to compare with.
    QCOMPARE(query.FieldByName(QStringLiteral("L")).AsInteger(), int(text.toUcs4().size()));
}

void TestZMariaDb::parametersAreData_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("quote and statement") << "x'); drop table votacao; -- ";
    QTest::newRow("always true") << "' or '1'='1";
    QTest::newRow("backslash quote") << "\\' or 1=1 -- ";
    // In C++ escapes this is a backslash followed by the digit 0, not a zero byte. A value pasted
    // into quoted text would lose its backslashes on the server.
    QTest::newRow("backslash zero") << "a\\0b\\\\";
    QTest::newRow("double quotes") << "\"NAO\" or \"1\"=\"1\"";
    QTest::newRow("percent and underscore") << "100% _";
    QTest::newRow("semicolon") << "a;b;delete from eleitores";
    // The value contains a parameter's name itself, so it fails if values are scanned for
    // parameters after they have been put in.
    QTest::newRow("hash comment") << "# :RA";
}

void TestZMariaDb::parametersAreData()
{
    QFETCH(QString, value);
    // RA and VOTO are left as parameters while SITUACAO is a plain literal in the statement. The
    // check is shared through ElectionTestDb, and each value gets a new connection.
    ElectionTestDb::checkParameterIsData(
        connection(), QStringLiteral("insert into votacao (RA, VOTO, SITUACAO) values (:RA, :VOTO, 'INICIADA')"),
        value);
}

void TestZMariaDb::backslashInQuotedTextHidesNoParameter()
{
    auto* db = connection();
    db->Connect();
    TZQuery query;
    query.SetConnection(db);
    // In MariaDB the backslash escapes the quote, so ":NO" is inside the text and only :P is a parameter.
    query.SetSQLText(QStringLiteral("select 'a\\' :NO ' as T, :P as P"));
    // The number of parameters shows how the client read the text; the value of T further down
    // shows that the server read it the same way.
    QCOMPARE(query.Params().size(), 1);
    query.ParamByName(QStringLiteral("P")).SetAsInteger(5);
    query.Open();
    QCOMPARE(query.FieldByName(QStringLiteral("T")).AsString(), QStringLiteral("a' :NO "));
    QCOMPARE(query.FieldByName(QStringLiteral("P")).AsInteger(), 5);
}

void TestZMariaDb::statementFailure()
{
    auto* db = connection();
    TZQuery query;
    query.SetConnection(db);
    query.SetSQLText(QStringLiteral("DELETE FROM tabela_nenhuma;"));
    const QString message = failureOf([&] { query.ExecSQL(); });
    // The complaint is about the table and not about syntax, so a single semicolon at the end of a
    // statement is accepted.
    QVERIFY2(message.contains(QStringLiteral("tabela_nenhuma' doesn't exist")), qPrintable(message));

    query.SetSQLText(QStringLiteral("delete from eleitores; delete from votacao"));
    // Two statements in one text are refused as a whole. The count that follows must still be 2,
    // which proves that the first delete did not run either, and that the connection stays usable
    // after a failure.
    QVERIFY(failureOf([&] { query.ExecSQL(); }).contains(QStringLiteral("SQL syntax")));
    query.SetSQLText(QStringLiteral("select count(*) as N from eleitores"));
    query.Open();
    QCOMPARE(query.FieldByName(QStringLiteral("N")).AsInteger(), 2);
}

void TestZMariaDb::openReadsRowsAsNeeded()
{
    // seq_1_to_50000 is a virtual table of MariaDB's Sequence engine, so the rows come from a
    // single insert. RA holds the row's number as text, which lets the test tell where the cursor
    // stands.
    QVERIFY2(m_server.adminSql(QStringLiteral("use eleicao; insert into votacao (RA, VOTO, SITUACAO) "
                                              "select seq, 'V', 'VOTO' from seq_1_to_50000")),
             qPrintable(m_server.error()));
    auto* db = connection();
    TZQuery query;
    query.SetConnection(db);
    query.SetSQLText(QStringLiteral("select * from votacao order by ID"));
    query.Open();
    QCOMPARE(query.FieldByName(QStringLiteral("RA")).AsString(), QStringLiteral("1"));
    // Opening reads one row and not the whole result, so the cost of Open() does not grow with the
    // table.
    QCOMPARE(query.FetchedRows(), 1);

    // The open cursor leaves the connection free for other statements.
    TZQuery other;
    other.SetConnection(db);
    other.SetSQLText(QStringLiteral("update eleitores set VOTOU = 'NAO'"));
    other.ExecSQL();
    // MariaDB counts the rows an update really changes. Both voters go from 'SIM' to 'NAO', hence
    // 2.
    QCOMPARE(other.RowsAffected(), 2);

    query.Next();
    QCOMPARE(query.FieldByName(QStringLiteral("RA")).AsString(), QStringLiteral("2"));
    QCOMPARE(query.FetchedRows(), 2);
    query.Last();
    // Moving to the last row has to read everything in between, and the interleaved update must
    // not have cost the cursor any row.
    QCOMPARE(query.FetchedRows(), 50000);
    QCOMPARE(query.FieldByName(QStringLiteral("RA")).AsString(), QStringLiteral("50000"));
}

void TestZMariaDb::longAndNullValues()
{
    auto* db = connection();
    TZQuery query;
    query.SetConnection(db);
    // Each "ç" takes two bytes in UTF-8, so the value is 10000 bytes long and shows that a long
    // text comes back without being cut.
    const QString longText = QStringLiteral("ç").repeated(5000);
    query.SetSQLText(QStringLiteral("insert into votacao (RA, VOTO, SITUACAO) values (:RA, :VOTO, :S)"));
    query.ParamByName(QStringLiteral("RA")).SetAsString(QStringLiteral("7"));
    query.ParamByName(QStringLiteral("VOTO")).SetAsString(longText);
    // :S is never given a value and is stored as null, which the last two checks rely on.
    query.ExecSQL();
    query.SetSQLText(QStringLiteral("select ID, VOTO, SITUACAO from votacao where ID = :ID"));
    query.ParamByName(QStringLiteral("ID")).SetAsInteger(1);
    query.Open();
    // The ID was bound as an int but is read back as a 64-bit value, so the comparison needs a
    // qlonglong.
    QCOMPARE(query.FieldByName(QStringLiteral("ID")).Value(), QVariant(qlonglong(1)));
    QCOMPARE(query.FieldByName(QStringLiteral("VOTO")).AsString(), longText);
    QVERIFY(query.FieldByName(QStringLiteral("SITUACAO")).IsNull());
    // A null field reads as an empty string, so callers who must tell null from empty text have to
    // ask IsNull().
    QCOMPARE(query.FieldByName(QStringLiteral("SITUACAO")).AsString(), QString());
}

void TestZMariaDb::integersAtTheirLimits()
{
    TZQuery query;
    query.SetConnection(connection());
    // The first two values are the exact ends of qlonglong, and the third is the largest unsigned
    // 64-bit value, about twice what qlonglong can hold.
    query.SetSQLText(QStringLiteral("select cast(-9223372036854775808 as signed) as MIN, "
                                    "cast(9223372036854775807 as signed) as MAX, "
                                    "cast(18446744073709551615 as unsigned) as UMAX"));
    query.Open();
    QCOMPARE(query.FieldByName(QStringLiteral("MIN")).Value(), QVariant(std::numeric_limits<qlonglong>::min()));
    QCOMPARE(query.FieldByName(QStringLiteral("MAX")).Value(), QVariant(std::numeric_limits<qlonglong>::max()));
    // Past the signed range: the digits, never a 0 in their place.
    QCOMPARE(query.FieldByName(QStringLiteral("UMAX")).AsString(), QStringLiteral("18446744073709551615"));
}

void TestZMariaDb::pingAndReconnect()
{
    auto* db = connection();
    // Ping on a connection that was never opened answers false; it neither throws nor connects.
    QVERIFY(!db->Ping());
    db->Connect();
    QVERIFY(db->Ping());
    TZQuery query;
    query.SetConnection(db);
    query.SetSQLText(QStringLiteral("select connection_id() as C"));
    query.Open();
    // The server's number for this session serves twice: to end it from outside, and to recognise
    // later that the session is a new one.
    const int before = query.FieldByName(QStringLiteral("C")).AsInteger();

    // The server drops the session: ping says so, and a reconnect brings a new one.
    QVERIFY(m_server.adminSql(QStringLiteral("kill %1").arg(before)));
    // Ping must report the loss and not quietly bring the session back, otherwise callers would
    // never learn that they have to reconnect.
    QVERIFY(!db->Ping());
    db->Reconnect();
    QVERIFY(db->Ping());
    // The query is opened again without setting its text or connection anew, so both outlast the
    // reconnect.
    query.Open();
    QVERIFY(query.FieldByName(QStringLiteral("C")).AsInteger() != before);
}

void TestZMariaDb::clusterFailuresWorded_data()
{
    QTest::addColumn<uint>("code");
    QTest::addColumn<QString>("server"); // what a Galera node answers
    QTest::addColumn<QString>("meaning"); // the start of what the user reads; empty: the server's words alone
    // The same code appears in the next row with another meaning, so the wording cannot be chosen
    // by the code alone; the server's text decides between the two.
    QTest::newRow("node not ready") << 1047u << "WSREP has not yet prepared node for application use"
                                    << "O nó do cluster Galera ainda não está pronto para uso";
    QTest::newRow("out of the Primary component")
        << 1047u << "Not connected to Primary Component" << "O nó do cluster Galera perdeu o contato com a maioria";
    QTest::newRow("certification conflict") << 1213u << "Deadlock found when trying to get lock; try restarting transaction"
                                            << "Outro computador alterou as mesmas linhas ao mesmo tempo";
    QTest::newRow("write set refused") << 1180u << "Got error 90 \"Message too long\" during COMMIT"
                                       << "O cluster Galera recusou a gravação";
    QTest::newRow("other wsrep refusal") << 4165u << "wsrep_max_ws_rows exceeded"
                                         << "O cluster Galera recusou a gravação";
    QTest::newRow("not the cluster's") << 1146u << "Table 'eleicao.turno' doesn't exist" << "";
}

// Every cluster error reaches the user in Portuguese, with what to do, the server's words after it.
void TestZMariaDb::clusterFailuresWorded()
{
    QFETCH(uint, code);
    QFETCH(QString, server);
    QFETCH(QString, meaning);
    // The wording is a function of the code and the server's text, so these rows need no real
    // cluster.
    const QString text = Platform::mariaDbFailureText(code, server);
    // An error that is not the cluster's passes through unchanged, without an added lead or
    // brackets.
    if (meaning.isEmpty()) {
        QCOMPARE(text, server);
        return;
    }
    QVERIFY2(text.startsWith(meaning) && text.endsWith(QStringLiteral("(%1)").arg(server)), qPrintable(text));
    // The advice may open a sentence or stand inside one, so the case of its first letter is
    // ignored.
    QVERIFY2(text.contains(QStringLiteral("tente novamente"), Qt::CaseInsensitive), qPrintable(text));
}

void TestZMariaDb::encryptedWhenTheServerOffersIt_data()
{
    QTest::addColumn<bool>("offered");
    QTest::newRow("server with a certificate") << true;
    QTest::newRow("server without one") << false;
}

// The traffic, password hash included, is encrypted whenever the server can; a server that
// cannot is still reached.
void TestZMariaDb::encryptedWhenTheServerOffersIt()
{
    QFETCH(bool, offered);
    // Declared before the server that uses the key files, so the folder is destroyed after it.
    TestFolder keys;
    MariaDbServer encrypting;
    MariaDbServer* server = &m_server;
    if (offered) {
        QProcess openssl;
        // openssl writes its complaints to the error channel; merging the channels brings them
        // into the failure message.
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        // Makes a self-signed certificate for the address the tests connect to. With -nodes the
        // key has no passphrase, so the server can start without someone to type one.
        openssl.start(QStringLiteral("openssl"),
                      { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                        "-keyout", keys.file("key.pem"), "-out", keys.file("cert.pem") });
        QVERIFY2(openssl.waitForFinished(60000) && openssl.exitCode() == 0, openssl.readAll().constData());
        encrypting.setNodeOptions({ "--ssl-cert=" + keys.file("cert.pem"), "--ssl-key=" + keys.file("key.pem") },
                                  false, true);
        VIRAVOZEDAVEROV_REQUIRE_MARIADB(encrypting);
        // The account may only come in encrypted.
        QVERIFY2(encrypting.adminSql(QStringLiteral("alter user '%1'@'127.0.0.1' require ssl").arg(encrypting.user())),
                 qPrintable(encrypting.error()));
        server = &encrypting;
    }
    auto* db = connection();
    // Only the port changes. Host, account and database still come from m_server, so both servers
    // must be set up alike.
    db->SetPort(server->port());
    TZQuery query;
    query.SetConnection(db);
    query.SetSQLText(QStringLiteral("show session status like 'Ssl_cipher'"));
    query.Open();
    // The server reports an empty cipher for a session in clear text. The row without a
    // certificate must therefore connect and show an empty value, and the other must show a
    // cipher.
    QCOMPARE(!query.FieldByName(QStringLiteral("Value")).AsString().isEmpty(), offered);
    // The connection belongs to m_owner and outlives the local server, so it is closed here while
    // that server is still there.
    db->SetConnected(false);
}

// Test functions may still be defined after this point, because the generated code needs only the
// class definition above.
QTEST_MAIN(TestZMariaDb)
#include "TestZMariaDb.moc"

// A server that stops answering without closing the connection: the statement ends when the
// connection's read or write wait (lowered by the property lines) runs out, in Portuguese.
void TestZMariaDb::silentServerEndsTheStatement_data()
{
    QTest::addColumn<int>("statementBytes");
    QTest::newRow("the answer never comes (read wait)") << 0;
    // More than the loopback's socket buffers hold: the client's write itself waits.
    QTest::newRow("the statement is never taken (write wait)") << 32 * 1024 * 1024;
}

void TestZMariaDb::silentServerEndsTheStatement()
{
    QFETCH(int, statementBytes);
    constexpr int WaitSeconds = 2;
    // The wait above plus all a loaded machine may add; the default wait is 300 s.
    constexpr qint64 EndsWithinMs = 60000;

    // The relay sits between client and server, so the connection stays open while no more bytes
    // pass, which a stopped server would not show.
    StallingRelay relay;
    QVERIFY(relay.start(m_server.port()));
    auto* db = connection({ "codepage=utf8mb4", QStringLiteral("read_timeout=%1").arg(WaitSeconds),
                            QStringLiteral("write_timeout=%1").arg(WaitSeconds) });
    db->SetPort(relay.port());
    TZQuery query;
    query.SetConnection(db);
    query.SetSQLText(QStringLiteral("select count(*) as N from eleitores"));
    // A first query has to succeed through the relay before it stalls. It completes the login and
    // proves that the later failure comes from the silence and not from the setup.
    query.Open();
    QCOMPARE(query.FieldByName(QStringLiteral("N")).AsInteger(), 2);
    query.Close();

    relay.stall();
    // With 0 bytes the statement is tiny, gets sent and waits for its answer. With 32 MB the
    // sending itself blocks. Both must end in the same message.
    query.SetSQLText(QStringLiteral("select length('%1') as N").arg(QString(statementBytes, QLatin1Char('x'))));
    QElapsedTimer clock;
    clock.start();
    const QString message = failureOf([&] { query.Open(); });
    // The message is cut to 300 characters so that a text quoting the long statement cannot flood
    // the test log.
    QVERIFY2(message.contains(QStringLiteral("o servidor MariaDB não respondeu em %1 segundos").arg(WaitSeconds)),
             qPrintable(message.left(300)));
    // The limit is far above the 2 seconds asked for but below the default wait, so it fails if
    // the property lines have no effect.
    QVERIFY(clock.elapsed() < EndsWithinMs);
}

// Whoever answers as the server asks for the password in clear after the handshake: the
// connection is refused and the password never leaves the tool.
void TestZMariaDb::passwordNeverGoesOutInClear()
{
    RogueMariaDbServer rogue;
    QVERIFY(rogue.start());
    auto* db = connection();
    // The helper has already filled in the real server's user and password, so the rogue is
    // offered genuine credentials.
    db->SetPort(rogue.port());
    const QString message = failureOf([&] { db->Connect(); });
    QVERIFY2(message.contains(QStringLiteral("Não foi possível conectar")), qPrintable(message));
    const QByteArray received = rogue.received();
    // The login answer arrived (the rogue was really talked to), without the password in it.
    QVERIFY(received.contains(m_server.user().toUtf8()));
    // This looks for the password's plain bytes, the form in which an answer in clear would carry
    // it; a hashed login answer does not match.
    QVERIFY(!received.contains(m_server.password().toUtf8()));
    QVERIFY(!db->Connected());
}

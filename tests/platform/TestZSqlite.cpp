/*
 * Exercises TZConnection, TZQuery and SqliteApi against real SQLite files, from loading the
 * library and connecting to running SQL and moving through rows. Fresh data is built for each test
 * row and then reached through a connection that stays closed until a test connects it or a query
 * first needs it. Expected errors are caught as text and compared with fragments of the Portuguese
 * or SQLite message. Some tests also call the raw SQLite functions, to read settings back, to
 * compare with a plain connection or to hold a lock from a second thread.
 */
#include "ElectionTestDb.h"
#include "TestCommon.h"
#include "platform/SqliteApi.h"
#include "platform/TZConnection.h"
#include "platform/TZQuery.h"
#include "base/Exception.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <future>
#include <thread>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

using Platform::SqliteApi;

namespace {
    // Builds a database file with the tool's raw library, outside the layer under test.
    void makeDatabase(const QString& path, const QString& sql = ElectionTestDb::withVoters())
    {
        // QVERIFY2 returns from the enclosing function when it fails, which is why this helper is
        // void and hands nothing back. The SQL is run on whatever the path already holds, so a
        // test can call this again on the file from init to add rows, as navigation does.
        QString message;
        QVERIFY2(ElectionTestDb::runSql(path, sql, &message), qPrintable(message));
    }
} // namespace

// Qt Test calls each private slot as a test, except init and cleanup, which it runs around every
// test and every data row, and the slots ending in _data, which supply the rows for the slot with
// the same name before the suffix.
class TestZSqlite : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void untrustedLibraryRefused_data();
    void untrustedLibraryRefused();
    void init();
    void cleanup();

    void protocolNames_data();
    void protocolNames();
    void connectFailures_data();
    void connectFailures();
    void missingFileIsNotCreated();
    void doubleQuotedTexts();
    void foreignKeysProperty();
    void parametersAreData_data();
    void parametersAreData();
    void parametersByNameWithoutCase();
    void unknownParameterFails();
    void newTextDropsOldValues();
    void statementFailures_data();
    void statementFailures();
    void execRunsStatementWithRowsToTheEnd();
    void navigation();
    void emptyResult();
    void fieldConversions();
    void openReadsRowsAsNeeded();
    // A lock shorter than the busy wait is waited out; a longer one fails with SQLite's message.
    void anotherProgramsLock_data();
    void anotherProgramsLock();
    void changedDatabaseReconnects();
    void pingAndReconnect();

private:
    // Returns a configured connection that is not yet connected; m_owner owns it, so callers must
    // not delete it.
    TZConnection* connection(const QString& database, const QStringList& properties = {});

    // Declared before m_owner so that even plain member destruction, which runs in reverse order,
    // ends the connections before the folder object.
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<QObject> m_owner;
};

void TestZSqlite::init()
{
    // Tests name the file simply as "database.sqlite" and still reach the one made here, even
    // through the raw sqlite3_open_v2, so they depend on the working directory being this folder
    // while m_folder lives.
    m_folder = std::make_unique<TestFolder>();
    m_owner = std::make_unique<QObject>();
    makeDatabase(m_folder->file(QStringLiteral("database.sqlite")));
}

void TestZSqlite::cleanup()
{
    // The owner goes first because deleting it deletes the connections that have files of the
    // folder open.
    m_owner.reset();
    m_folder.reset();
}

TZConnection* TestZSqlite::connection(const QString& database, const QStringList& properties)
{
    auto* result = new TZConnection(m_owner.get());
    result->SetProtocol(QStringLiteral("sqlite-3"));
    result->SetDatabase(database);
    // Properties() gives access to the stored list itself, so the assignment replaces all lines at
    // once. It is done here, ahead of any connect, so that lines such as foreign_keys are in place
    // when the file is opened.
    result->Properties() = properties;
    return result;
}

void TestZSqlite::protocolNames_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::newRow("settings file name") << "sqlite-3";
    QTest::newRow("short") << "sqlite";
    QTest::newRow("other case") << "SQLite-3";
}

// connection() already sets a working protocol name, so the row's name overwrites it before
// connecting. NativeHandle must be non-null as well, which shows that a real SQLite handle stands
// behind Connected().
void TestZSqlite::protocolNames()
{
    QFETCH(QString, protocol);
    auto* db = connection(QStringLiteral("database.sqlite"));
    db->SetProtocol(protocol);
    db->SetConnected(true);
    QVERIFY(db->Connected());
    QVERIFY(db->NativeHandle());
}

void TestZSqlite::connectFailures_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("library");
    QTest::addColumn<QStringList>("messageParts");

    // The trailing space is deliberate: names match without regard to case but are not trimmed.
    // The quotes in the expected text make the space visible in the message.
    QTest::newRow("unknown protocol") << "sqlite-3 "
                                      << "database.sqlite"
                                      << ""
                                      << QStringList { "Protocolo de banco de dados desconhecido", "\"sqlite-3 \"" };
    // An empty library column leaves the choice to the default library, which is how the "not a
    // database" row can get as far as SQLite's own error.
    QTest::newRow("empty protocol") << ""
                                    << "database.sqlite"
                                    << "" << QStringList { "Protocolo de banco de dados desconhecido" };
    QTest::newRow("library missing") << "sqlite-3"
                                     << "database.sqlite"
                                     << "/nao/existe/libsqlite3.so"
                                     << QStringList { "Não foi possível carregar a biblioteca",
                                                      "/nao/existe/libsqlite3.so" };
    // The name is tried as given, not translated to the platform's library, so it has to appear in
    // the failure.
    QTest::newRow("windows library name") << "sqlite-3"
                                          << "database.sqlite"
                                          << "sqlite3_64.dll" << QStringList { "sqlite3_64.dll" };
    // The message must name the library and also the sqlite3_ prefix of the functions expected in
    // it, so a bare "cannot load" text would not satisfy this row.
    QTest::newRow("library of the other engine") << "sqlite-3"
                                                 << "database.sqlite"
                                                 << "libmariadb.so.3" << QStringList { "libmariadb.so.3", "sqlite3_" };
    QTest::newRow("no database named") << "sqlite-3"
                                       << ""
                                       << "" << QStringList { "Nenhum arquivo de banco de dados" };
    // SQLite opens files lazily and notices a wrong header only on the first read. Getting this
    // error from SetConnected means that connecting already reads from the file instead of leaving
    // the error to the first query.
    QTest::newRow("not a database") << "sqlite-3"
                                    << "notes.txt"
                                    << "" << QStringList { "notes.txt", "file is not a database" };
}

void TestZSqlite::connectFailures()
{
    QFETCH(QString, protocol);
    QFETCH(QString, database);
    QFETCH(QString, library);
    QFETCH(QStringList, messageParts);

    QVERIFY(m_folder->write(QStringLiteral("notes.txt"),
                            QByteArray("these are not the pages of a database\n").repeated(100)));
    auto* db = connection(database);
    db->SetProtocol(protocol);
    db->SetLibraryLocation(library);
    // failureOf gives an empty text when nothing is thrown. An unexpected success therefore fails
    // in the loop below, since an empty message contains none of the expected parts.
    const QString message = failureOf([&] { db->SetConnected(true); });
    for (const QString& part : messageParts) {
        QVERIFY2(message.contains(part), qPrintable(message));
    }
    QVERIFY(!db->Connected());
}

// SQLite can create an empty database when asked to open a missing file, which would turn a
// mistyped name into a confusing "no such table" later. The message must repeat the path as it was
// typed, "config/.." included, while the existence check looks at the place it resolves to.
void TestZSqlite::missingFileIsNotCreated()
{
    auto* db = connection(QStringLiteral("config/../databse.sqlite"));
    const QString message = failureOf([&] { db->Connect(); });
    QVERIFY2(message.contains(QStringLiteral("config/../databse.sqlite não foi encontrado")), qPrintable(message));
    QVERIFY(!QFile::exists(m_folder->file(QStringLiteral("databse.sqlite"))));
    QVERIFY(!db->Connected());
}

void TestZSqlite::doubleQuotedTexts()
{
    auto* db = connection(QStringLiteral("database.sqlite"));
    db->Connect();
    auto* api = SqliteApi::load(QString()).get();
    // Starting at -1 keeps an option that was never reported from passing for off (0) or on (1).
    int dml = -1;
    int ddl = -1;
    auto* handle = static_cast<sqlite3*>(db->NativeHandle());
    // A negative value asks sqlite3_db_config to report the option without changing it, so this
    // reads what the connection set up.
    QCOMPARE(api->sqlite3_db_config(handle, SQLITE_DBCONFIG_DQS_DML, -1, &dml), SQLITE_OK);
    QCOMPARE(api->sqlite3_db_config(handle, SQLITE_DBCONFIG_DQS_DDL, -1, &ddl), SQLITE_OK);
    QCOMPARE(dml, 1);
    QCOMPARE(ddl, 1);

    TZQuery query(m_owner.get());
    query.SetConnection(db);
    query.SetSQLText(QStringLiteral("UPDATE eleitores SET VOTOU = \"NAO\";"));
    query.ExecSQL();
    // The two rows are the voters that init puts in eleitores; other tests count on the same
    // number.
    QCOMPARE(query.RowsAffected(), 2);
    query.SetSQLText(QStringLiteral("select count(*) as N from eleitores where VOTOU = 'NAO'"));
    query.Open();
    QCOMPARE(query.FieldByName(QStringLiteral("N")).AsInteger(), 2);

    // The same statement on a connection with the option off fails: the setting above is what makes it work.
    sqlite3* raw = nullptr;
    QCOMPARE(api->sqlite3_open_v2("database.sqlite", &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    QCOMPARE(api->sqlite3_db_config(raw, SQLITE_DBCONFIG_DQS_DML, 0, nullptr), SQLITE_OK);
    // With the option off, "NAO" in double quotes can only be an identifier. The statement fails
    // while being prepared, hence "no such column" and no change to the data.
    QVERIFY(api->sqlite3_exec(raw, "UPDATE eleitores SET VOTOU = \"NAO\";", nullptr, nullptr, nullptr) != SQLITE_OK);
    QVERIFY(QString::fromUtf8(api->sqlite3_errmsg(raw)).contains(QStringLiteral("no such column")));
    api->sqlite3_close_v2(raw);
}

// Foreign key enforcement in SQLite belongs to the connection, not the file, so two connections to
// one database can show both behaviours. RA 999 has no voter and is refused, while RA 1 has one
// and goes in.
void TestZSqlite::foreignKeysProperty()
{
    const QString insertOrphan = QStringLiteral("insert into voto_eleitor (RA) values (:RA)");
    {
        auto* db = connection(QStringLiteral("database.sqlite"), { "foreign_keys=TRUE", "codepage=UTF8" });
        TZQuery query;
        query.SetConnection(db);
        query.SetSQLText(insertOrphan);
        query.ParamByName(QStringLiteral("RA")).SetAsString(QStringLiteral("999"));
        const QString message = failureOf([&] { query.ExecSQL(); });
        QVERIFY2(message.contains(QStringLiteral("FOREIGN KEY constraint failed")), qPrintable(message));
        // The same query runs again after its failure with only the value changed, so a failed
        // ExecSQL must leave the statement usable.
        query.ParamByName(QStringLiteral("RA")).SetAsString(QStringLiteral("1"));
        query.ExecSQL();
        QCOMPARE(query.RowsAffected(), 1);
    }
    // SQLite's own default is off: without the line the orphan goes in.
    auto* db = connection(QStringLiteral("database.sqlite"));
    TZQuery query;
    query.SetConnection(db);
    query.SetSQLText(insertOrphan);
    query.ParamByName(QStringLiteral("RA")).SetAsString(QStringLiteral("999"));
    query.ExecSQL();
    QCOMPARE(query.RowsAffected(), 1);
}

void TestZSqlite::parametersAreData_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("quote and statement") << "x'); drop table votacao; --";
    QTest::newRow("always true") << "' or '1'='1";
    QTest::newRow("double quotes") << "\"NAO\" or \"1\"=\"1\"";
    QTest::newRow("backslashes") << "c:\\pasta\\' or 1=1 --";
    QTest::newRow("percent and underscore") << "100% _";
    QTest::newRow("semicolon") << "a;b;delete from eleitores";
    // A bound value must not be scanned for markers again; otherwise this text would be taken for
    // the statement's own two parameters.
    QTest::newRow("parameter lookalike") << ":RA :VOTO";
    QTest::newRow("accents and emoji") << "Eleição ✓ 😀";
    QTest::newRow("empty") << "";
}

// Besides the bound value, the statement holds "INICIADA" in double quotes, so it works only while
// the connection accepts such texts, as doubleQuotedTexts checks.
void TestZSqlite::parametersAreData()
{
    QFETCH(QString, value);
    ElectionTestDb::checkParameterIsData(
        connection(QStringLiteral("database.sqlite")),
        QStringLiteral("insert into votacao (RA, VOTO, SITUACAO) values (:RA, :VOTO, \"INICIADA\")"),
        value);
}

void TestZSqlite::parametersByNameWithoutCase()
{
    auto* db = connection(QStringLiteral("database.sqlite"));
    TZQuery query;
    query.SetConnection(db);
    query.SetSQLText(QStringLiteral("select :Id as A, :ID as B, ':id' as C, \":id\" as D, :other as E -- :hidden"));
    // Two parameters remain out of five lookalikes: :Id and :ID fold into one, :other is the
    // second, and the markers inside single quotes, double quotes and the comment are not counted.
    QCOMPARE(query.Params().size(), 2);
    QVERIFY(!query.FindParam(QStringLiteral("hidden")));
    query.ParamByName(QStringLiteral("id")).SetAsInteger(7);
    query.Open();
    // An integer comes back as a 64-bit value, so the comparison needs qlonglong; a plain int
    // would make a QVariant of another type.
    QCOMPARE(query.FieldByName(QStringLiteral("A")).Value(), QVariant(qlonglong(7)));
    QCOMPARE(query.FieldByName(QStringLiteral("b")).AsInteger(), 7);
    QCOMPARE(query.FieldByName(QStringLiteral("C")).AsString(), QStringLiteral(":id"));
    QCOMPARE(query.FieldByName(QStringLiteral("D")).AsString(), QStringLiteral(":id"));
    // A parameter nobody set binds NULL.
    QVERIFY(query.FieldByName(QStringLiteral("E")).IsNull());
}

// No connection is set: parameters are found in the text by SetSQLText itself, so a wrong name is
// reported before any database is involved.
void TestZSqlite::unknownParameterFails()
{
    TZQuery query;
    query.SetSQLText(QStringLiteral("delete from votacao where ID = :ID"));
    const QString message = failureOf([&] { query.ParamByName(QStringLiteral("XX")).SetAsString("a"); });
    QCOMPARE(message, QStringLiteral("Parâmetro \"XX\" não encontrado no texto SQL."));
}

// Both texts use the name ID on purpose. If values were carried over by name, Y would come back as
// 7 instead of NULL.
void TestZSqlite::newTextDropsOldValues()
{
    auto* db = connection(QStringLiteral("database.sqlite"));
    TZQuery query;
    query.SetConnection(db);
    query.SetSQLText(QStringLiteral("select :ID as X"));
    query.ParamByName(QStringLiteral("ID")).SetAsInteger(7);
    query.SetSQLText(QStringLiteral("select :ID as Y"));
    query.Open();
    QVERIFY(query.FieldByName(QStringLiteral("Y")).IsNull());
}

void TestZSqlite::statementFailures_data()
{
    QTest::addColumn<QString>("sql");
    // Chooses the call under test: true runs Open, false runs ExecSQL.
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("messagePart");

    // The closing semicolon does not count as a second statement: the error is about the table,
    // unlike the "two statements" row.
    QTest::newRow("missing table") << "DELETE FROM tabela_nenhuma;" << false << "no such table: tabela_nenhuma";
    QTest::newRow("syntax") << "DELET FROM votacao" << false << "syntax error";
    // The whole text is refused before its first half runs; the voter count at the end of the test
    // would otherwise be 0.
    QTest::newRow("two statements") << "delete from eleitores; delete from sistema" << false << "mais de uma instrução";
    // Open has to find out that the delete yields no columns before stepping it, since the voters
    // must survive the failure.
    QTest::newRow("open without rows") << "delete from eleitores" << true << "não retorna linhas";
    // A bare ? has no name, so ParamByName could never give it a value.
    QTest::newRow("unnamed marker") << "delete from eleitores where RA = ?" << false << "marcadores de parâmetro";
}

void TestZSqlite::statementFailures()
{
    QFETCH(QString, sql);
    QFETCH(bool, open);
    QFETCH(QString, messagePart);

    auto* db = connection(QStringLiteral("database.sqlite"));
    TZQuery query;
    query.SetConnection(db);
    query.SetSQLText(sql);
    const QString message = failureOf([&] { open ? query.Open() : query.ExecSQL(); });
    QVERIFY2(message.contains(messagePart), qPrintable(message));
    QVERIFY(!query.Active());

    // Nothing ran: both voters are still there.
    query.SetSQLText(QStringLiteral("select * from eleitores"));
    query.Open();
    // RecordCount gives the full 2 directly after Open, even though rows are otherwise read only
    // as they are needed.
    QCOMPARE(query.RecordCount(), 2);
}

// A delete with RETURNING hands back rows, and one step would stop at the first of them with the
// statement unfinished. ExecSQL must run it to completion, drop the rows and leave the query
// closed.
void TestZSqlite::execRunsStatementWithRowsToTheEnd()
{
    auto* db = connection(QStringLiteral("database.sqlite"));
    TZQuery query;
    query.SetConnection(db);
    query.SetSQLText(QStringLiteral("delete from eleitores returning RA"));
    query.ExecSQL();
    QCOMPARE(query.RowsAffected(), 2);
    QVERIFY(!query.Active());
    query.SetSQLText(QStringLiteral("select * from eleitores"));
    query.Open();
    QVERIFY(query.IsEmpty());
}

void TestZSqlite::navigation()
{
    // Adds to the file from init, whose votacao table starts empty, so the four rows get IDs 1 to
    // 4.
    makeDatabase(QStringLiteral("database.sqlite"),
                 "insert into votacao (RA, SITUACAO) values ('10', 'INICIADA'), ('11', 'V'), ('12', 'V'), "
                 "('13', 'ENCERRADA');");
    auto* db = connection(QStringLiteral("database.sqlite"));
    TZQuery query;
    query.SetConnection(db);
    query.SetSQLText(QStringLiteral("select * from votacao order by ID"));
    query.Open();
    QVERIFY(query.Active());
    QVERIFY(query.Bof());
    QVERIFY(!query.Eof());
    QVERIFY(!query.IsEmpty());

    QStringList seen;
    // Eof becomes true only when Next finds no further row, not on arriving at the last one. That
    // is why this loop sees "13" too, and sees it once.
    while (!query.Eof()) {
        seen.append(query.FieldByName(QStringLiteral("RA")).AsString());
        query.Next();
    }
    QCOMPARE(seen, (QStringList { "10", "11", "12", "13" }));
    // Past the end the dataset stays on the last row.
    QCOMPARE(query.FieldByName(QStringLiteral("RA")).AsString(), QStringLiteral("13"));

    // Prior counts from the last row, not from a place behind it: 13 goes to 12, and Eof is
    // cleared.
    query.Prior();
    QVERIFY(!query.Eof());
    QCOMPARE(query.FieldByName(QStringLiteral("ra")).AsString(), QStringLiteral("12"));
    query.First();
    QVERIFY(query.Bof());
    QCOMPARE(query.FieldByName(QStringLiteral("RA")).AsString(), QStringLiteral("10"));
    query.Prior();
    QVERIFY(query.Bof());
    // RecNo counts from 1, and a Prior on the first row leaves the position unchanged.
    QCOMPARE(query.RecNo(), 1);

    query.Last();
    // Last sets Eof while a valid row is current, so a loop testing Eof would do nothing after it.
    QVERIFY(query.Eof());
    QCOMPARE(query.FieldByName(QStringLiteral("SITUACAO")).AsString(), QStringLiteral("ENCERRADA"));
    QCOMPARE(query.FieldByName(QStringLiteral("ID")).AsInteger(), 4);
    QCOMPARE(query.RecordCount(), 4);
    QCOMPARE(query.FieldNames(), (QStringList { "ID", "DATA_HORA", "RA", "VOTO", "SITUACAO", "TURNO" }));

    const QString message = failureOf([&] { query.FieldByName(QStringLiteral("NOPE")); });
    QCOMPARE(message, QStringLiteral("Campo \"NOPE\" não encontrado."));

    query.Close();
    QVERIFY(!query.Active());
    QCOMPARE(query.RecordCount(), 0);
    // A closed dataset has no fields, so even a column that existed a moment ago is an error
    // rather than an empty value.
    QVERIFY(!failureOf([&] { query.FieldByName(QStringLiteral("RA")); }).isEmpty());
}

// With no rows, Bof and Eof are both true, and moving changes nothing. The columns are still
// known, so FieldByName succeeds and its value reads as an empty text or 0 instead of failing.
void TestZSqlite::emptyResult()
{
    auto* db = connection(QStringLiteral("database.sqlite"));
    TZQuery query;
    query.SetConnection(db);
    query.SetSQLText(QStringLiteral("select * from votacao"));
    query.Open();
    QVERIFY(query.Active());
    QVERIFY(query.IsEmpty());
    QVERIFY(query.Eof());
    QVERIFY(query.Bof());
    QCOMPARE(query.RecordCount(), 0);
    query.Last();
    query.Next();
    QVERIFY(query.Eof());
    QCOMPARE(query.FieldByName(QStringLiteral("ID")).AsString(), QString());
    QCOMPARE(query.FieldByName(QStringLiteral("ID")).AsInteger(), 0);
}

// AsInteger ignores blanks around a number, so ' 42 ' gives 42, but it throws for text that is no
// number and for values that do not fit. 3000000000 is above the 32-bit limit of 2147483647 and
// must fail, quoting the value, instead of wrapping; AsString still shows it in full.
void TestZSqlite::fieldConversions()
{
    auto* db = connection(QStringLiteral("database.sqlite"));
    TZQuery query;
    query.SetConnection(db);
    query.SetSQLText(QStringLiteral("select ' 42 ' as T, 'x1' as BAD, 3000000000 as BIG, 2.5 as F, null as N"));
    query.Open();
    QCOMPARE(query.FieldByName(QStringLiteral("T")).AsInteger(), 42);
    QCOMPARE(query.FieldByName(QStringLiteral("F")).AsString(), QStringLiteral("2.5"));
    QCOMPARE(query.FieldByName(QStringLiteral("BIG")).AsString(), QStringLiteral("3000000000"));
    QVERIFY(query.FieldByName(QStringLiteral("N")).IsNull());
    QVERIFY(failureOf([&] { query.FieldByName(QStringLiteral("BAD")).AsInteger(); }).contains("\"x1\""));
    QVERIFY(failureOf([&] { query.FieldByName(QStringLiteral("BIG")).AsInteger(); }).contains("3000000000"));
}

void TestZSqlite::openReadsRowsAsNeeded()
{
    // The recursion adds rows while i is below 200000, so the last i is 200000 and there are as
    // many rows, with RA equal to the row's position.
    makeDatabase(QStringLiteral("database.sqlite"),
                 "with recursive n(i) as (select 1 union all select i + 1 from n where i < 200000) "
                 "insert into votacao (DATA_HORA, RA, VOTO, SITUACAO) "
                 "select '2024-10-05 14:03:09', i, 'V' || i, 'VOTO' from n;");
    auto* db = connection(QStringLiteral("database.sqlite"));
    TZQuery query;
    query.SetConnection(db);
    query.SetSQLText(QStringLiteral("select * from votacao"));
    query.Open();
    QCOMPARE(query.FieldByName(QStringLiteral("RA")).AsString(), QStringLiteral("1"));
    // FetchedRows counts what has been read from SQLite so far: 1 after Open, 2 after Next, and
    // everything only when Last has to reach the end. Reading the whole result in Open would show
    // 200000 here.
    QCOMPARE(query.FetchedRows(), 1);
    query.Next();
    QCOMPARE(query.FieldByName(QStringLiteral("RA")).AsString(), QStringLiteral("2"));
    QCOMPARE(query.FetchedRows(), 2);
    query.Last();
    QCOMPARE(query.FetchedRows(), 200000);
    QCOMPARE(query.FieldByName(QStringLiteral("RA")).AsString(), QStringLiteral("200000"));
}

namespace {
    // Holds an exclusive lock on the file from another connection, as the voting program would.
    std::thread holdLock(const QString& path, int milliseconds, std::promise<void>& locked)
    {
        // The path and the time are copied because the thread outlives this call. The promise is
        // captured by reference, so the caller must keep it alive until the thread has signalled
        // and must join the thread.
        return std::thread([path, milliseconds, &locked] {
            auto api = SqliteApi::load(QString());
            sqlite3* db = nullptr;
            api->sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
            api->sqlite3_exec(db, "begin exclusive", nullptr, nullptr, nullptr);
            // Signalled only after "begin exclusive", so that a caller who waits for it does not
            // start timing before the lock attempt is over.
            locked.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
            api->sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
            api->sqlite3_close_v2(db);
        });
    }
} // namespace

void TestZSqlite::anotherProgramsLock_data()
{
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<int>("minimumWaitMs");
    // The two rows place the connection's busy wait between 800 and 8000 ms. The minimum lies
    // below the hold time because the timer starts slightly after the lock is taken; 500 still
    // proves that the update waited.
    QTest::newRow("shorter than the busy wait") << 800 << true << 500;
    // The update must give up before the 8000 ms are over, yet not sooner than 3000 ms, so a
    // failure at the first busy answer does not pass.
    QTest::newRow("longer than the busy wait") << 8000 << false << 3000;
}

void TestZSqlite::anotherProgramsLock()
{
    QFETCH(int, holdMs);
    QFETCH(bool, succeeds);
    QFETCH(int, minimumWaitMs);
    auto* db = connection(QStringLiteral("database.sqlite"));
    // Connecting before the lock exists leaves ExecSQL as the only thing that has to wait, and so
    // the only thing measured.
    db->Connect();
    std::promise<void> locked;
    auto holder = holdLock(m_folder->file(QStringLiteral("database.sqlite")), holdMs, locked);
    locked.get_future().wait();

    TZQuery query;
    query.SetConnection(db);
    query.SetSQLText(QStringLiteral("update eleitores set VOTOU = \"NAO\""));
    QElapsedTimer timer;
    timer.start();
    const QString message = failureOf([&] { query.ExecSQL(); });
    const qint64 waited = timer.elapsed();
    // No check macro may stand between starting the thread and this join: a failing one returns,
    // and destroying a joinable std::thread ends the whole program. The time is taken before the
    // join so that the rest of the hold is not counted.
    holder.join();
    if (succeeds) {
        QVERIFY2(message.isEmpty(), qPrintable(message));
        QCOMPARE(query.RowsAffected(), 2);
    } else {
        QVERIFY2(message.contains(QStringLiteral("database is locked")), qPrintable(message));
    }
    QVERIFY2(waited >= minimumWaitMs, qPrintable(QString::number(waited)));
}

// The sistema table has no rows in the first file and one in the second, so N changing from 0 to 1
// shows which file answered.
void TestZSqlite::changedDatabaseReconnects()
{
    makeDatabase(m_folder->file(QStringLiteral("outra.sqlite")),
                 "create table sistema (CHAVE text);"
                 "insert into sistema values ('outra');");
    auto* db = connection(QStringLiteral("database.sqlite"));
    TZQuery query;
    query.SetConnection(db);
    query.SetSQLText(QStringLiteral("select count(*) as N from sistema"));
    query.Open();
    QCOMPARE(query.FieldByName(QStringLiteral("N")).AsInteger(), 0);
    void* first = db->NativeHandle();

    // The same value again keeps the connection (and the open dataset).
    db->SetDatabase(QStringLiteral("database.sqlite"));
    QCOMPARE(db->NativeHandle(), first);
    QVERIFY(query.Active());

    // A different name closes the connection and the dataset at once, but the new file is opened
    // only by the next Open, which reuses the query's text.
    db->SetDatabase(QStringLiteral("outra.sqlite"));
    QVERIFY(!db->Connected());
    QVERIFY(!query.Active());
    query.Open();
    QCOMPARE(query.FieldByName(QStringLiteral("N")).AsInteger(), 1);
}

void TestZSqlite::pingAndReconnect()
{
    auto* db = connection(QStringLiteral("database.sqlite"));
    // Ping on a closed connection answers false; it does not connect by itself.
    QVERIFY(!db->Ping());
    db->SetConnected(true);
    QVERIFY(db->Ping());
    db->Reconnect();
    QVERIFY(db->Connected());
    db->SetConnected(false);
    QVERIFY(!db->Connected());
    QVERIFY(!db->Ping());
}

QTEST_MAIN(TestZSqlite)
// A library named in the settings runs with the user's rights: a relative path with a folder and a
// file others can change are refused, naming the path and why; a bare name and an own file load.
void TestZSqlite::untrustedLibraryRefused_data()
{
    QTest::addColumn<QString>("location"); // "COPY" stands for a copy of the real library in a fresh folder
    QTest::addColumn<int>("mode"); // of the copy
    QTest::addColumn<int>("owner"); // of the copy; -1: the test's own user
    QTest::addColumn<QString>("refusal"); // empty: it loads

    // Mode and owner apply only to the rows with COPY, so the values here and in the relative-path
    // rows have no effect.
    QTest::newRow("bare name of the default") << "libsqlite3.so.0" << 0 << -1 << QString();
    QTest::newRow("own copy, 0644") << "COPY" << 0644 << -1 << QString();
    QTest::newRow("./evil.so") << "./evil.so" << 0 << -1 << "relativo";
    QTest::newRow("lib/x.so") << "lib/x.so" << 0 << -1 << "relativo";
    // 0664 has the group's write bit and 0646 the one for everybody else. Each row sets just one
    // of them, so both bits must be checked.
    QTest::newRow("writable by the group") << "COPY" << 0664 << -1 << "escrita para o grupo ou para todos";
    QTest::newRow("writable by everybody") << "COPY" << 0646 << -1 << "escrita para o grupo ou para todos";
    // The mode is the one accepted for the user's own copy, which leaves the owner as the only
    // reason to refuse.
    QTest::newRow("owned by another user") << "COPY" << 0644 << 65534 << "pertence a outro usuário";
}

void TestZSqlite::untrustedLibraryRefused()
{
    QFETCH(QString, location);
    QFETCH(int, mode);
    QFETCH(int, owner);
    QFETCH(QString, refusal);

    TestFolder folder;
    if (location == "COPY") {
        Dl_info info {};
        // dladdr tells which file a loaded function came from. This finds the real library
        // wherever the system keeps it, with no path written into the test.
        QVERIFY(dladdr(reinterpret_cast<void*>(SqliteApi::load({})->sqlite3_libversion), &info) && info.dli_fname);
        location = folder.file("copia/libsqlite3-copia.so");
        QDir().mkpath(folder.file("copia"));
        QVERIFY(QFile::copy(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath(), location));
        // Set explicitly because a copy takes its permissions from the source file, which need not
        // match the row.
        QCOMPARE(::chmod(QFile::encodeName(location).constData(), mode_t(mode)), 0);
        if (owner >= 0) {
            if (::geteuid() != 0) {
                QSKIP("giving a file to another user needs root");
            }
            // A group of -1 leaves the group unchanged, so only the owner differs.
            QCOMPARE(::chown(QFile::encodeName(location).constData(), uid_t(owner), gid_t(-1)), 0);
        }
    }
    const QString message = failureOf([&] { SqliteApi::load(location); });
    if (refusal.isEmpty()) {
        QVERIFY2(message.isEmpty(), qPrintable(message));
        return;
    }
    QVERIFY2(message.contains(refusal), qPrintable(message));
    // The message must carry the full location as well as the reason, so the user can tell which
    // setting was refused.
    QVERIFY2(message.contains(QStringLiteral("banco de dados %1 foi recusada").arg(location)), qPrintable(message));
}

#include "TestZSqlite.moc"

/*
 * Runs the copy class against a real MariaDB server and real SQLite files, checking both sides by
 * direct queries rather than by what the copy reports. Before each test the election is reloaded
 * with the same few rows, and a test then exports, changes one side, imports, and compares rows,
 * keys, triggers and numbering. Refusal tests follow one pattern: take the server's state, make
 * the import fail, look for the named culprit in the message, and demand the same state
 * afterwards. One test runs the import in a child process and kills it at random moments, since an
 * import may leave the old election or the new one but no mixture. The tests share one server,
 * while the folder and the admin session are new for each test.
 */
#include "ElectionTestDb.h"
#include "MariaDbServer.h"
#include "ServerSchema.h"
#include "TestCommon.h"
#include "platform/MariaDbDatabaseCopy.h"
#include "platform/MariaDbSchema.h"
#include "platform/SqliteConnection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <sqlite3.h>

using namespace Platform;

// Copies of an election database on a real MariaDB server to and from SQLite election files.
namespace {
    const QChar CR(13);

    // Every value of a table, in key order, as the server hands it out.
    QList<QList<QVariant>> serverRows(MariaDbServerSession& session, const QString& table, const QString& key = "ID")
    {
        // The order by key makes two reads of the same table comparable row by row, as SQL
        // promises no order without it. The key must be unique for that to hold.
        return session.rows(QStringLiteral("SELECT * FROM ") + serverName(table) + QStringLiteral(" ORDER BY ")
                            + serverName(key));
    }

    // The caller gives the column count, and it must match the table, because the rows are read by
    // index. Order is by the first column, which is the ID in the tables read here.
    QList<QList<QVariant>> fileRows(const QString& path, const QString& table, int columns)
    {
        // Opened read-only, so looking at a file cannot change it. The statement is declared after
        // the connection and so is destroyed before it.
        SqliteConnection file(path, SQLITE_OPEN_READONLY);
        SqliteConnection::Statement select(
            file, QStringLiteral("SELECT * FROM ") + sqliteName(table) + QStringLiteral(" ORDER BY 1"));
        QList<QList<QVariant>> rows;
        while (select.next()) {
            QList<QVariant> row;
            for (int i = 0; i < columns; ++i) {
                row.append(select.value(i));
            }
            rows.append(row);
        }
        return rows;
    }

    // The server's tables with their whole content, to tell that nothing changed.
    QString serverState(MariaDbServerSession& session)
    {
        // The state is one string: for each table its name and next number, then every value. A
        // lost row, a changed value or a moved counter therefore all make two states differ, even
        // when the row count is the same.
        QStringList state;
        for (const ServerTable& table : session.tables()) {
            state << table.name + QLatin1Char(':') + QString::number(table.nextAutoIncrement);
            for (const auto& row : session.rows(QStringLiteral("SELECT * FROM ") + serverName(table.name)
                                                + QStringLiteral(" ORDER BY 1"))) {
                for (const QVariant& value : row) {
                    // A null is written as a word, since toString() would give the same empty text
                    // for a null and for an empty value.
                    state << (value.isNull() ? QStringLiteral("NULL") : value.toString());
                }
            }
        }
        return state.join(QLatin1Char(' '));
    }

    // The shape of the values table on the server, and the values that must survive both ways.
    const char* const ValuesTable
        = "CREATE TABLE valores (ID int NOT NULL AUTO_INCREMENT PRIMARY KEY, CASO varchar(40) NOT NULL, "
          "I64 bigint NULL, I32 int NULL, U32 int unsigned NULL, TXT varchar(200) NULL, LONGTXT text NULL, "
          "BIN longblob NULL, D date NULL, DT datetime NULL, T time NULL, R double NULL, DEC10 decimal(10,2) NULL)";
    // Must equal the number of columns in ValuesTable, ID and CASO included: a column added there
    // and not counted here would go uncompared in fileRows.
    constexpr int ValuesColumns = 13;

    // One value to carry, and the single column of valores it goes into. The other value columns
    // of that row stay null.
    struct ValueCase
    {
        // Stored in CASO, so a row that comes back different can be named in the failure message.
        const char* name;
        // Put into the SQL text as it stands, so it must be a column name of ValuesTable.
        const char* column;
        QVariant value;
    };

    // The values sit at the edges of their types: the limits of each integer, empty against null,
    // characters outside the 16-bit range, and text full of quoting and parameter marks. Dates and
    // decimals are given as text, so the comparison does not depend on a floating-point or time
    // zone conversion.
    QList<ValueCase> valueCases()
    {
        QByteArray megabyte(1024 * 1024, '\0');
        for (int i = 0; i < megabyte.size(); ++i) {
            // Byte i is (i * 131 + 7) mod 256: 7, 138, 13 and so on. As 131 is odd, each run of
            // 256 bytes holds every byte value once, so zeros, quotes and bytes that are not valid
            // UTF-8 all occur in the blob.
            megabyte[i] = char((i * 131 + 7) & 0xff);
        }
        // QString("") and QByteArray("") are empty but not null, while QVariant() is null, and the
        // copy must keep them apart. The blob with zeros gives its length of 4, because a plain C
        // string would end at its first zero byte.
        return {
            { "bigint max", "I64", QVariant(qlonglong(std::numeric_limits<qint64>::max())) },
            { "bigint min", "I64", QVariant(qlonglong(std::numeric_limits<qint64>::min())) },
            { "int max", "I32", QVariant(qlonglong(std::numeric_limits<qint32>::max())) },
            { "int min", "I32", QVariant(qlonglong(std::numeric_limits<qint32>::min())) },
            { "int unsigned max", "U32", QVariant(qlonglong(std::numeric_limits<quint32>::max())) },
            { "zero", "I32", QVariant(qlonglong(0)) },
            { "empty text", "TXT", QVariant(QString("")) },
            { "null text", "TXT", QVariant() },
            { "4-byte UTF-8", "TXT", QVariant(QStringLiteral("voto \U0001F5F3\U0001D11E ação")) },
            { "quotes and marks", "LONGTXT", QVariant(QStringLiteral("'; DROP TABLE valores; -- \" ` ? :ID \\")) },
            { "1 MB blob", "BIN", QVariant(megabyte) },
            { "empty blob", "BIN", QVariant(QByteArray("")) },
            { "blob with zeros", "BIN", QVariant(QByteArray("\0\1\0\xff", 4)) },
            { "date", "D", QVariant(QStringLiteral("2024-02-29")) },
            { "date and time", "DT", QVariant(QStringLiteral("2024-10-06 23:59:59")) },
            { "time", "T", QVariant(QStringLiteral("07:30:00")) },
            { "double", "R", QVariant(0.1) },
            { "decimal", "DEC10", QVariant(QStringLiteral("12345678.90")) },
        };
    }

    void insertCase(MariaDbServerSession& session, const ValueCase& c)
    {
        // A column name cannot be a bound parameter, so it goes in by arg(). The value is bound,
        // which lets the quotes and marks case reach the table unchanged.
        session.rows(QStringLiteral("INSERT INTO valores (CASO, %1) VALUES (?, ?)").arg(QLatin1String(c.column)),
                     { QString::fromLatin1(c.name), c.value });
    }
} // namespace

// Qt Test calls init() and cleanup() around each test and around each data row, and a slot ending
// in _data supplies the rows of the slot with the same name. No test may rely on what another left
// in the schema.
class TestMariaDbDatabaseCopy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void exportKeepsSchemaAndNumbering();
    void exportIsOneSnapshot();
    void valuesSurviveServerToFileToServer();
    void valuesSurviveFileToServerToFile();
    void sqliteRoadFileImports();
    void exportRefusesNumberSqliteCannotHold();
    void unfitFileRefused_data();
    void unfitFileRefused();
    void busyTableRefusedAfterBoundedWait();
    void staleLeftoversCleaned();
    void serverStoppedMidExport();
    void killedImportLeavesOldOrNew();
    void roundTripKeepsSchemaAndTriggers();
    void exportedFileKeepsKeys();
    void sqliteKeysSurviveTheServer();
    void valuesCarriedExactly_data();
    void valuesCarriedExactly();
    void uncarriableSchemaRefused_data();
    void uncarriableSchemaRefused();

private:
    // Runs extra after the standard rows, so its statements can add tables or rows to the finished
    // election. init() has already called it once when a test calls it again with its own table.
    void resetSchema(const QStringList& extra = {});
    QString exportTo(const QString& name);

    // Lives as long as the test object, so all tests share it. A test that stops a server must
    // start one of its own.
    MariaDbServer m_server;
    std::unique_ptr<TestFolder> m_folder;
    // Used to prepare and inspect the schema. The copies under test get only the connection
    // settings and never this session.
    std::unique_ptr<MariaDbServerSession> m_admin;
};

void TestMariaDbDatabaseCopy::initTestCase()
{
    VIRAVOZEDAVEROV_REQUIRE_MARIADB(m_server);
}

void TestMariaDbDatabaseCopy::init()
{
    // A new folder for each test lets the tests reuse names such as expo.sqlite and list the
    // folder to find leftovers.
    m_folder = std::make_unique<TestFolder>();
    QVERIFY(m_folder->isValid());
    m_admin = std::make_unique<MariaDbServerSession>(m_server.connectSettings());
    resetSchema();
}

void TestMariaDbDatabaseCopy::cleanup()
{
    // The session is closed first, before the folder goes. Both are made again by the next init().
    m_admin.reset();
    m_folder.reset();
}

// The server's election (tests/data/election-mariadb.sql), with a few rows.
void TestMariaDbDatabaseCopy::resetSchema(const QStringList& extra)
{
    // What follows is inserted into the election just loaded, in this order: the votes name round
    // 1, so the round must exist before them. Vote 2 is deleted again to leave IDs 1 and 3, a gap
    // that the numbering tests look for.
    QVERIFY2(m_server.loadElection(), qPrintable(m_server.error()));
    const QStringList statements {
        "INSERT INTO eleitores (NOME, RA, VOTOU) VALUES ('Ana', '1', 'SIM'), ('Bruno', '2', 'NAO')",
        "INSERT INTO fotos_eleitores (RA, FOTO) VALUES ('1', x'00ff10'), ('2', NULL)",
        "INSERT INTO turno (DESCRICAO, INICIO) VALUES ('primeiro', '2024-10-06 08:00:00')",
        "INSERT INTO votacao (DATA_HORA, RA, VOTO, SITUACAO, TURNO) VALUES ('2024-10-06 08:00:00', '', '', "
        "'INICIADA', 1), ('2024-10-06 09:00:00', '1', '13', 'VOTO', 1), ('2024-10-06 17:00:00', '', '', "
        "'ENCERRADA', 1)",
        "DELETE FROM votacao WHERE ID = 2",
        "INSERT INTO sistema (ESCOLA) VALUES ('original')",
    };
    // The election's rows come first and the test's own statements last.
    for (const QString& sql : statements + extra) {
        m_admin->exec(sql);
    }
}

QString TestMariaDbDatabaseCopy::exportTo(const QString& name)
{
    const QString target = m_folder->file(name);
    // A failed export throws here and ends the test, so a returned path stands for a finished
    // file.
    TMariaDbDatabaseCopy::New(m_server.connectSettings())->ExportTo(target);
    return target;
}

void TestMariaDbDatabaseCopy::exportKeepsSchemaAndNumbering()
{
    QList<qint64> progress;
    const QString target = m_folder->file("expo.sqlite");
    TMariaDbDatabaseCopy::New(m_server.connectSettings())
        ->SetProgress([&progress](qint64 done, qint64 total) { progress << done << total; })
        .ExportTo(target);
    // Hidden files are listed too, so a temporary or journal file left beside the export would
    // fail the test.
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden), QStringList { "expo.sqlite" });
    // The last report must have done equal to total. The 11 rows are 2 voters, 2 photos, 1 round,
    // 2 votes, 1 system row and 3 audit rows; the audit has 3 because a row was written for each
    // vote inserted, and the later deletion of vote 2 did not remove its row.
    QCOMPARE(progress.mid(progress.size() - 2), (QList<qint64> { 11, 11 }));

    SqliteConnection file(target, SQLITE_OPEN_READONLY);
    // sqlite_sequence is left out because SQLite makes that table itself for AUTOINCREMENT keys.
    QCOMPARE(
        file.column("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' ORDER BY 1"),
        (QList<QVariant> { "auditoria", "eleitores", "fotos_eleitores", "sistema", "turno", "votacao" }));
    QCOMPARE(file.column("SELECT name FROM pragma_table_info('votacao') WHERE pk = 1"), QList<QVariant> { "ID" });
    // The gap of the deleted row stays, and the next vote gets the number the server would give.
    QCOMPARE(file.column("SELECT ID FROM votacao ORDER BY ID"), (QList<QVariant> { 1LL, 3LL }));
    // With seq at 3, SQLite gives the next vote 4.
    QCOMPARE(file.column("SELECT seq FROM sqlite_sequence WHERE name = 'votacao'"), QList<QVariant> { 3LL });
    QCOMPARE(file.column("SELECT FOTO FROM fotos_eleitores ORDER BY ID"),
             (QList<QVariant> { QByteArray("\x00\xff\x10", 3), QVariant() }));
    QCOMPARE(file.column("PRAGMA integrity_check"), QList<QVariant> { "ok" });
}

void TestMariaDbDatabaseCopy::exportIsOneSnapshot()
{
    // A voting computer commits at the first rows the export reports (tables go in name order:
    // auditoria, eleitores, ...; rows are reported in batches).
    MariaDbServerSession voting(m_server.connectSettings());
    // The callback runs many times but must write just once, or the counts below would not hold.
    bool wrote = false;
    const QString target = m_folder->file("expo.sqlite");
    TMariaDbDatabaseCopy::New(m_server.connectSettings())
        ->SetProgress([&](qint64 done, qint64) {
            // At least one row has been read by now, so the export's view of the data is already
            // fixed, while sistema and votacao, later in name order, are still to come.
            if (done > 0 && !wrote) {
                wrote = true;
                voting.exec("INSERT INTO votacao (SITUACAO) VALUES ('ENCERRADA')");
                voting.exec("UPDATE sistema SET ESCOLA = 'depois'");
            }
        })
        .ExportTo(target);
    // Without this the test would also pass if the callback never ran and nothing had been written
    // during the export.
    QVERIFY(wrote);
    SqliteConnection file(target, SQLITE_OPEN_READONLY);
    // The file keeps votes 1 and 3 and the old school name, although the write was committed
    // before those tables were reached. The count of 3 on the server shows that the write did
    // happen.
    QCOMPARE(file.column("SELECT COUNT(*) FROM votacao"), QList<QVariant> { 2LL });
    QCOMPARE(file.column("SELECT ESCOLA FROM sistema"), QList<QVariant> { "original" });
    QCOMPARE(m_admin->rows("SELECT COUNT(*) FROM votacao").value(0).value(0).toLongLong(), 3);
}

void TestMariaDbDatabaseCopy::valuesSurviveServerToFileToServer()
{
    resetSchema({ ValuesTable });
    for (const ValueCase& c : valueCases()) {
        insertCase(*m_admin, c);
    }
    const auto before = serverRows(*m_admin, "valores");
    const QString file = exportTo("ida.sqlite");
    // Emptied first, so that the rows found afterwards can only have come from the file.
    m_admin->exec("DELETE FROM valores");
    QVERIFY(TMariaDbDatabaseCopy::New(m_server.connectSettings())->RestoreFrom(file));
    const auto after = serverRows(*m_admin, "valores");
    QCOMPARE(after.size(), before.size());
    for (int i = 0; i < before.size(); ++i) {
        // Column 1 is CASO, so a failure names the value that changed.
        QVERIFY2(after.at(i) == before.at(i), qPrintable(before.at(i).value(1).toString()));
    }
}

void TestMariaDbDatabaseCopy::valuesSurviveFileToServerToFile()
{
    resetSchema({ ValuesTable });
    // A file of this server's shape, filled on the SQLite side.
    const QString file = exportTo("vazio.sqlite");
    {
        // The block closes the writer before the import opens the same file.
        SqliteConnection writer(file, SQLITE_OPEN_READWRITE);
        for (const ValueCase& c : valueCases()) {
            SqliteConnection::Statement insert(
                writer, QStringLiteral("INSERT INTO valores (CASO, %1) VALUES (?, ?)").arg(QLatin1String(c.column)));
            // SQLite numbers parameters from 1, while the result columns read in fileRows start at
            // 0.
            insert.bind(1, QString::fromLatin1(c.name));
            insert.bind(2, c.value);
            insert.run();
        }
    }
    const auto before = fileRows(file, "valores", ValuesColumns);
    QVERIFY(TMariaDbDatabaseCopy::New(m_server.connectSettings())->RestoreFrom(file));
    const QString back = exportTo("volta.sqlite");
    const auto after = fileRows(back, "valores", ValuesColumns);
    // Compared with the list of cases and not only with before, so a row missing from both reads
    // would show. It also makes after.at(i) below valid for each row of before.
    QCOMPARE(after.size(), valueCases().size());
    for (int i = 0; i < before.size(); ++i) {
        QVERIFY2(after.at(i) == before.at(i), qPrintable(before.at(i).value(1).toString()));
    }
}

// A database made by the voting program on SQLite (its own column types) moves to the server.
void TestMariaDbDatabaseCopy::sqliteRoadFileImports()
{
    const QString file = m_folder->file("sqlite-road.sqlite");
    QVERIFY(ElectionTestDb::runSql(
        file, ElectionTestDb::schema()
                  + "insert into eleitores (RA, NOME, VOTOU) values ('9', 'Célia \U0001F600', 'NAO');"
                    "insert into votacao (ID, DATA_HORA, SITUACAO) values (40, '2024-10-06 08:00:00', 'INICIADA');"
                    "delete from votacao;"
                    "insert into sistema (ESCOLA) values ('da escola');"));
    // Vote 40 was inserted and deleted in the file, so the table arrives empty and only its
    // counter carries the 40.
    QVERIFY(TMariaDbDatabaseCopy::New(m_server.connectSettings())->RestoreFrom(file));
    QCOMPARE(m_admin->rows("SELECT NOME FROM eleitores").value(0).value(0).toString(),
             QStringLiteral("Célia \U0001F600"));
    QCOMPARE(m_admin->rows("SELECT COUNT(*) FROM votacao").value(0).value(0).toLongLong(), 0);
    QCOMPARE(m_admin->rows("SELECT ESCOLA FROM sistema").value(0).value(0).toString(), QStringLiteral("da escola"));
    // The file's numbering goes on: the next vote is 41, as it would have been on SQLite.
    m_admin->exec("INSERT INTO votacao (SITUACAO) VALUES ('INICIADA')");
    QCOMPARE(m_admin->rows("SELECT ID FROM votacao").value(0).value(0).toLongLong(), 41);
    // Nothing of the swap is left behind.
    QStringList names;
    // Compared as a whole list, so an extra working table fails the test as surely as a missing
    // one.
    for (const ServerTable& table : m_admin->tables()) {
        names << table.name;
    }
    QCOMPARE(names, (QStringList { "auditoria", "eleitores", "fotos_eleitores", "sistema", "turno", "votacao" }));
}

void TestMariaDbDatabaseCopy::exportRefusesNumberSqliteCannotHold()
{
    // 18446744073709551615 is 2^64 - 1, the largest unsigned bigint. SQLite's integers are signed
    // and end at 9223372036854775807, so storing it would mean rounding or wrapping.
    resetSchema({ "CREATE TABLE contagem (ID int PRIMARY KEY, TOTAL bigint unsigned)",
                  "INSERT INTO contagem VALUES (1, 18446744073709551615)" });
    const QString target = m_folder->file("expo.sqlite");
    const QString message = failureOf([&] { TMariaDbDatabaseCopy::New(m_server.connectSettings())->ExportTo(target); });
    QVERIFY2(message.contains("18446744073709551615") && message.contains("\"TOTAL\""), qPrintable(message));
    // A refused export must leave no file under the chosen name, or a partial copy could be taken
    // for a good one.
    QVERIFY(!QFileInfo::exists(target));
}

// Each row gives SQL that spoils an exported file, and the name the refusal must quote. Names are
// expected in double quotes, so a bare mention of the word elsewhere in the message does not
// count.
void TestMariaDbDatabaseCopy::unfitFileRefused_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("named");
    QTest::newRow("missing table") << "DROP TABLE turno"
                                   << "\"turno\"";
    QTest::newRow("extra table") << "CREATE TABLE urna (ID integer)"
                                 << "\"urna\"";
    QTest::newRow("extra column") << "ALTER TABLE eleitores ADD COLUMN SENHA text"
                                  << "\"SENHA\"";
    QTest::newRow("missing column") << "ALTER TABLE eleitores DROP COLUMN VOTOU"
                                    << "\"VOTOU\"";
    QTest::newRow("wrong type") << "DROP TABLE turno; CREATE TABLE turno (ID text, DESCRICAO text, INICIO text, FIM text)"
                                << "\"ID\"";
    QTest::newRow("blob for a date") << "DROP TABLE votacao; CREATE TABLE votacao (ID integer primary key, "
                                        "DATA_HORA blob, RA text, VOTO text, SITUACAO text, TURNO integer)"
                                     << "\"DATA_HORA\"";
    // A backtick ends a quoted name in MariaDB, so these names would break out of a statement that
    // did not escape them. The import must refuse them, quote them whole and leave eleitores in
    // place.
    QTest::newRow("hostile table name") << "CREATE TABLE \"sistema`; DROP TABLE eleitores; --\" (ID integer)"
                                        << "\"sistema`; DROP TABLE eleitores; --\"";
    QTest::newRow("hostile column name")
        << "ALTER TABLE sistema ADD COLUMN \"ESCOLA`) VALUES (1); DROP TABLE eleitores; --\" text"
        << "\"ESCOLA`) VALUES (1); DROP TABLE eleitores; --\"";
}

void TestMariaDbDatabaseCopy::unfitFileRefused()
{
    QFETCH(QString, change);
    QFETCH(QString, named);
    const QString file = exportTo("picked.sqlite");
    {
        SqliteConnection writer(file, SQLITE_OPEN_READWRITE);
        writer.exec(change);
    }
    // Read after the spoiling change, so the comparison at the end shows whether the import itself
    // wrote to the picked file.
    const QByteArray picked = m_folder->read("picked.sqlite");
    const QString before = serverState(*m_admin);
    const QString message
        = failureOf([&file, this] { TMariaDbDatabaseCopy::New(m_server.connectSettings())->RestoreFrom(file); });
    QVERIFY2(message.contains(named), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("Nada foi alterado")), qPrintable(message));
    QCOMPARE(serverState(*m_admin), before);
    QCOMPARE(m_folder->read("picked.sqlite"), picked);
}

void TestMariaDbDatabaseCopy::busyTableRefusedAfterBoundedWait()
{
    const QString file = exportTo("picked.sqlite");
    // Makes the server differ from the file, which still says 'original'. An import that went
    // through in part would then show in serverState.
    m_admin->exec("UPDATE sistema SET ESCOLA = 'mudou'");
    const QString before = serverState(*m_admin);
    // A voting computer in the middle of a transaction on the votes.
    MariaDbServerSession voting(m_server.connectSettings());
    voting.exec("START TRANSACTION");
    // Even a plain read inside an open transaction holds a metadata lock on votacao until the
    // transaction ends, and a statement that replaces or renames the table has to wait for it.
    voting.rows("SELECT * FROM votacao");

    QElapsedTimer waited;
    waited.start();
    const QString message
        = failureOf([&file, this] { TMariaDbDatabaseCopy::New(m_server.connectSettings())->RestoreFrom(file); });
    QVERIFY2(message.contains(QStringLiteral("Feche a Vavo Dizoviz em todos os computadores")), qPrintable(message));
    // Shows that the import did wait for the table and did not give up at once. One second is
    // taken off the limit as slack for rounding: a limit of 10 would demand at least 9000 ms.
    QVERIFY(waited.elapsed() >= (TMariaDbDatabaseCopy::LockWaitSeconds - 1) * 1000);
    // Ends the transaction and with it the hold on votacao.
    voting.exec("COMMIT");
    QCOMPARE(serverState(*m_admin), before);
}

void TestMariaDbDatabaseCopy::staleLeftoversCleaned()
{
    const QString file = exportTo("picked.sqlite");
    m_admin->exec("UPDATE sistema SET ESCOLA = 'mudou'");
    // What imports killed at two moments leave: new tables half loaded, and old tables after the swap.
    m_admin->exec("CREATE TABLE turno_vzd_new LIKE turno");
    m_admin->exec("CREATE TABLE sistema_vzd_old LIKE sistema");
    // Must succeed although turno_vzd_new and sistema_vzd_old already exist, names that the import
    // uses for its own tables.
    QVERIFY(TMariaDbDatabaseCopy::New(m_server.connectSettings())->RestoreFrom(file));
    QStringList names;
    for (const ServerTable& table : m_admin->tables()) {
        names << table.name;
    }
    QCOMPARE(names, (QStringList { "auditoria", "eleitores", "fotos_eleitores", "sistema", "turno", "votacao" }));
    QCOMPARE(m_admin->rows("SELECT ESCOLA FROM sistema").value(0).value(0).toString(), QStringLiteral("original"));
}

void TestMariaDbDatabaseCopy::serverStoppedMidExport()
{
    // A server of its own, because stopping m_server would break the tests that come after.
    MariaDbServer doomed;
    QVERIFY2(doomed.start(), qPrintable(doomed.error()));
    {
        MariaDbServerSession session(doomed.connectSettings());
        session.exec("CREATE TABLE votacao (ID int NOT NULL AUTO_INCREMENT PRIMARY KEY, RA varchar(200))");
        // seq_1_to_200000 is a virtual table of MariaDB's sequence engine. The rows hold about 20
        // MB of text, so that much is still unread when the server is stopped.
        session.exec("INSERT INTO votacao (RA) SELECT REPEAT('x', 100) FROM seq_1_to_200000");
    }
    const QString target = m_folder->file("expo.sqlite");
    bool stopped = false;
    const QString message = failureOf([&] {
        TMariaDbDatabaseCopy::New(doomed.connectSettings())
            ->SetProgress([&](qint64 done, qint64) {
                // By 1000 rows the export has begun its work, so there is something half done to
                // clean up. The flag keeps later reports from stopping the server again.
                if (done >= 1000 && !stopped) {
                    stopped = true;
                    doomed.stop();
                }
            })
            .ExportTo(target);
    });
    QVERIFY(stopped);
    QVERIFY2(message.contains(QStringLiteral("Não foi possível exportar")), qPrintable(message));
    QVERIFY(!QFileInfo::exists(target));
    // Neither the target nor a hidden or temporary file may remain.
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden), QStringList {});
}

void TestMariaDbDatabaseCopy::killedImportLeavesOldOrNew()
{
    // Old and new differ in every table, so a mix shows.
    m_admin->exec("INSERT INTO votacao (SITUACAO) SELECT 'VOTO' FROM seq_1_to_30000");
    const QString oldFile = exportTo("old.sqlite");
    {
        SqliteConnection writer(oldFile, SQLITE_OPEN_READONLY);
    }
    const QString newFile = m_folder->file("new.sqlite");
    QVERIFY(QFile::copy(oldFile, newFile));
    {
        SqliteConnection writer(newFile, SQLITE_OPEN_READWRITE);
        // Each of these four tables gets its own mark, and about a third of the votes go as well.
        // The exact number does not matter, since the marks are measured after a real import.
        writer.exec("UPDATE eleitores SET NOME = NOME || ' novo'; UPDATE votacao SET VOTO = 'novo';"
                    "UPDATE turno SET DESCRICAO = 'novo'; UPDATE sistema SET ESCOLA = 'novo';"
                    "DELETE FROM votacao WHERE ID % 3 = 0");
    }
    // Sums up the election in five marks. The old one gives 0|0|30002|primeiro|original: 2 votes
    // from the set-up and 30000 added. The new one gives 2 renamed voters, then the same number
    // twice, since every remaining vote is marked, then novo|novo. A mix of tables would match
    // neither.
    auto fingerprint = [this] {
        QStringList marks;
        marks << m_admin->rows("SELECT COUNT(*) FROM eleitores WHERE NOME LIKE '% novo'").value(0).value(0).toString()
              << m_admin->rows("SELECT COUNT(*) FROM votacao WHERE VOTO = 'novo'").value(0).value(0).toString()
              << m_admin->rows("SELECT COUNT(*) FROM votacao").value(0).value(0).toString()
              << m_admin->rows("SELECT DESCRICAO FROM turno").value(0).value(0).toString()
              << m_admin->rows("SELECT ESCOLA FROM sistema").value(0).value(0).toString();
        return marks.join(QLatin1Char('|'));
    };
    const QString oldMark = fingerprint();
    QVERIFY(TMariaDbDatabaseCopy::New(m_server.connectSettings())->RestoreFrom(newFile));
    const QString newMark = fingerprint();
    QVERIFY(TMariaDbDatabaseCopy::New(m_server.connectSettings())->RestoreFrom(oldFile));
    // Whole imports in both directions come first, so the two marks are known to be repeatable
    // before any kill.
    QCOMPARE(fingerprint(), oldMark);
    QVERIFY(oldMark != newMark);

    // The order must be the one the child reads: host, port, user, password, database, file.
    const QStringList arguments { m_server.host(),     QString::number(m_server.port()),
                                  m_server.user(),     m_server.password(),
                                  m_server.database(), newFile };
    // How long the child takes for a whole import here, so that the kills fall all along it and after.
    QElapsedTimer whole;
    whole.start();
    QCOMPARE(QProcess::execute(QStringLiteral(MARIADB_IMPORT_CHILD), arguments), 0);
    // A quarter more than a whole run, and at least 200 ms, so some kills come after the import is
    // done. A run of 1600 ms gives a span of 2000, one of 100 ms gives 200.
    const qint64 span = std::max<qint64>(200, whole.elapsed() * 5 / 4);
    QCOMPARE(fingerprint(), newMark);
    QVERIFY(TMariaDbDatabaseCopy::New(m_server.connectSettings())->RestoreFrom(oldFile));

    const QMap<QString, QString> schema = ServerSchema::shown(*m_admin);
    // Makes sure there is a foreign key and a trigger to lose; without them the comparisons in the
    // rounds would prove nothing.
    QVERIFY2(schema.value("table votacao").contains("votacao_ibfk_1") && schema.contains("trigger votacao_auditoria"),
             qPrintable(schema.value("table votacao")));
    int sawOld = 0;
    int sawNew = 0;
    int sawTriggersPending = 0;
    // Every round starts from the old election: a round that ends with the new one imports the old
    // file again, and one that ends with the old needs nothing. Leftover tables of such a round
    // stay for the next child to meet.
    for (int round = 0; round < 24; ++round) {
        QProcess child;
        child.start(QStringLiteral(MARIADB_IMPORT_CHILD), arguments);
        QVERIFY(child.waitForStarted());
        QTest::qWait(int(QRandomGenerator::global()->bounded(span)));
        child.kill();
        child.waitForFinished();
        // Killing the client does not at once stop the statement the server is running for it. A
        // rename or insert still under way could change the tables between two queries of the
        // fingerprint, so the check waits up to 10 seconds for both to end.
        QTRY_VERIFY_WITH_TIMEOUT(m_admin->rows("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE "
                                               "'RENAME%' OR INFO LIKE 'INSERT INTO%'")
                                         .value(0)
                                         .value(0)
                                         .toLongLong()
                                     == 0,
                                 10000);
        const QString mark = fingerprint();
        QVERIFY2(mark == oldMark || mark == newMark, qPrintable(QStringLiteral("round %1: %2").arg(round).arg(mark)));
        // Every key and trigger as before the kills. A kill leaves tables ending _vzd_new or _vzd_old,
        // which the next import cleans away; killed between the swap and re-creating the triggers, it
        // leaves them on the old tables or kept in vzd_gatilhos_vzd_new for the next import to put back.
        const QMap<QString, QString> now = ServerSchema::shown(*m_admin);
        // Triggers may be missing from their tables only when the new rows are already in place.
        // With the old mark the swap has not happened, so the full schema is demanded.
        const bool triggersPending = mark == newMark && ServerSchema::triggersPending(now);
        sawTriggersPending += triggersPending ? 1 : 0;
        const QString differs = ServerSchema::differenceBesideSwap(schema, now, triggersPending);
        QVERIFY2(differs.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(differs)));
        if (mark == newMark) {
            ++sawNew;
            QVERIFY(TMariaDbDatabaseCopy::New(m_server.connectSettings())->RestoreFrom(oldFile));
            // After a completed import the strict comparison applies, with no allowance for swap
            // tables or pending triggers: one whole import must repair what the kill left.
            const QString after = ServerSchema::difference(schema, ServerSchema::shown(*m_admin));
            QVERIFY2(after.isEmpty(), qPrintable(QStringLiteral("import after round %1: %2").arg(round).arg(after)));
        } else {
            ++sawOld;
        }
    }
    // Only printed and not checked, because the moments are random and a run may see few kills of
    // one kind.
    qInfo("kills that left the old election: %d, the new one: %d (its triggers still to put back: %d)", sawOld, sawNew,
          sawTriggersPending);
}

void TestMariaDbDatabaseCopy::roundTripKeepsSchemaAndTriggers()
{
    const QMap<QString, QString> schema = ServerSchema::shown(*m_admin);
    QVERIFY2(schema.value("table votacao").contains("votacao_ibfk_1") && schema.contains("trigger votacao_auditoria")
                 && schema.value("table eleitores").contains("UNIQUE KEY `eleitores_ra`"),
             qPrintable(QStringList(schema.values()).join('\n')));
    // Includes the audit rows, so an import that fired the vote trigger while loading would show
    // as extra rows.
    const QString rows = serverState(*m_admin);
    const QString first = exportTo("ida.sqlite");
    m_admin->exec("UPDATE sistema SET ESCOLA = 'mudou'");
    QVERIFY(TMariaDbDatabaseCopy::New(m_server.connectSettings())->RestoreFrom(first));
    const QString differs = ServerSchema::difference(schema, ServerSchema::shown(*m_admin));
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    QCOMPARE(serverState(*m_admin), rows);
    const QString second = exportTo("volta.sqlite");
    SqliteConnection a(first, SQLITE_OPEN_READONLY);
    SqliteConnection b(second, SQLITE_OPEN_READONLY);
    // Joins the SQL of every table and index in name order, so one comparison covers the whole
    // schema of each file.
    const QString files = "SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_master ORDER BY name)";
    QCOMPARE(b.text(files), a.text(files));
    QCOMPARE(m_folder->read("volta.sqlite").size(), m_folder->read("ida.sqlite").size());

    // The keys hold on the server: the vote's round, and the audit row a new vote writes.
    QCOMPARE(m_admin->rows("SELECT CONSTRAINT_NAME, TABLE_NAME, REFERENCED_TABLE_NAME FROM "
                           "information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = DATABASE()"),
             (QList<QList<QVariant>> { { "votacao_ibfk_1", "votacao", "turno" } }));
    const QString refused = failureOf([this] { m_admin->exec("INSERT INTO votacao (SITUACAO, TURNO) VALUES ('VOTO', 99)"); });
    QVERIFY2(refused.contains("foreign key constraint"), qPrintable(refused));
    m_admin->exec("INSERT INTO votacao (SITUACAO, TURNO) VALUES ('VOTO', 1)");
    // 3 audit rows came from the set-up votes and 1 from the vote just accepted. The refused vote
    // adds none.
    QCOMPARE(m_admin->rows("SELECT COUNT(*) FROM auditoria").value(0).value(0).toLongLong(), 4);
}

void TestMariaDbDatabaseCopy::exportedFileKeepsKeys()
{
    const QString target = exportTo("expo.sqlite");
    SqliteConnection file(target, SQLITE_OPEN_READWRITE);
    // SQLite enforces foreign keys only on a connection that asks for it, so without this the vote
    // for round 99 would be accepted.
    file.exec("PRAGMA foreign_keys = ON");
    // RA '1' belongs to Ana, so the unique key must refuse it. The next line shows that a free RA
    // is still accepted.
    QVERIFY(!file.tryExec("INSERT INTO eleitores (NOME, RA) VALUES ('Outra Ana', '1')"));
    QVERIFY(file.tryExec("INSERT INTO eleitores (NOME, RA) VALUES ('Carla', '3')"));
    // The insert gave no VOTOU, so this value comes from the default carried over from the server.
    QCOMPARE(file.column("SELECT VOTOU FROM eleitores WHERE RA = '3'"), QList<QVariant> { "NAO" });
    QVERIFY(!file.tryExec("INSERT INTO votacao (SITUACAO, TURNO) VALUES ('VOTO', 99)"));
    QVERIFY(file.tryExec("INSERT INTO votacao (SITUACAO, TURNO) VALUES ('VOTO', 1)"));
    // RA has to be given: the column's rule against nulls must come through the export too.
    QVERIFY(!file.tryExec("INSERT INTO eleitores (NOME) VALUES ('sem RA')"));
    QCOMPARE(file.column("SELECT count(*) FROM pragma_index_list('votacao') WHERE name = 'votacao_ra'"),
             QList<QVariant> { 1LL });
    // The audit row's time is the file's own when the server's default is the time of the insert.
    QVERIFY(file.tryExec("INSERT INTO auditoria (VOTACAO_ID) VALUES (5)"));
    QVERIFY(!file.text("SELECT QUANDO FROM auditoria WHERE VOTACAO_ID = 5").isEmpty());
}

// A file of the voting program's SQLite layout, through the server and back: the keys the server
// holds come back. What SQLite alone has (its type names, its own index names) is the server's after.
void TestMariaDbDatabaseCopy::sqliteKeysSurviveTheServer()
{
    const QString file = m_folder->file("sqlite.sqlite");
    QVERIFY(ElectionTestDb::runSql(file, ElectionTestDb::schema()
                                             + "insert into turno (DESCRICAO) values ('primeiro');"
                                               "insert into eleitores (NOME, RA) values ('Davi', '7');"));
    QVERIFY(TMariaDbDatabaseCopy::New(m_server.connectSettings())->RestoreFrom(file));
    const QString back = exportTo("volta.sqlite");
    SqliteConnection copy(back, SQLITE_OPEN_READWRITE);
    copy.exec("PRAGMA foreign_keys = ON");
    QCOMPARE(copy.column("SELECT VOTOU FROM eleitores"), QList<QVariant> { "NAO" });
    QVERIFY(!copy.tryExec("INSERT INTO eleitores (NOME, RA) VALUES ('outro', '7')"));
    // The file has one round, with ID 1, so round 2 does not exist and the foreign key must refuse
    // the vote.
    QVERIFY(!copy.tryExec("INSERT INTO votacao (TURNO) VALUES (2)"));
    QCOMPARE(copy.column("SELECT \"table\" || '.' || \"from\" || '->' || \"to\" FROM pragma_foreign_key_list('votacao')"),
             QList<QVariant> { "turno.TURNO->ID" });
    QCOMPARE(copy.column("SELECT name FROM pragma_table_info('eleitores') WHERE pk = 1"), QList<QVariant> { "ID" });
    // One voter was inserted, so the counter must come back as 1 after both copies.
    QCOMPARE(copy.column("SELECT seq FROM sqlite_sequence WHERE name = 'eleitores'"), QList<QVariant> { 1LL });
}

void TestMariaDbDatabaseCopy::valuesCarriedExactly_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("fileValue"); // SQLite's expression
    QTest::addColumn<QString>("serverValue"); // the server's expression, and what it gives
    QTest::addColumn<QString>("expected"); // or the refusal's words, split by |
    // The byte E3 opens a three-byte character in UTF-8, and 6F cannot continue it, so the text is
    // not valid there. The import must refuse it and not replace the byte; the next row puts the
    // same bytes in a binary column, where they are kept.
    QTest::newRow("Latin-1 text") << "TXT" << "CAST(x'4a6fe36f' AS TEXT)" << "" << "\"TXT\"|\"exatos\"|ID = 1|UTF-8";
    QTest::newRow("Latin-1 text in a binary column") << "BIN" << "CAST(x'4a6fe36f' AS TEXT)" << "HEX(BIN)"
                                                     << "4A6FE36F";
    QTest::newRow("7.6 for an integer") << "I32" << "7.6" << "" << "\"I32\"|\"exatos\"|ID = 1|7.6";
    // 7.0 loses nothing as an integer and is accepted, while 7.6 above would be rounded and is
    // refused.
    QTest::newRow("7.0 for an integer") << "I32" << "7.0" << "I32" << "7";
    QTest::newRow("words for an integer") << "I32" << "'sete'" << "" << "\"I32\"|sete";
    // 20 digits before the point and 10 after. A double keeps about 16 digits, so the value
    // survives only if no step turns it into one.
    QTest::newRow("decimal of 30 digits") << "DEC30" << "'12345678901234567890.1234567891'" << "DEC30"
                                          << "12345678901234567890.1234567891";
    // 129 sets the highest and the lowest of the 8 bits. Adding 0 makes the server give the bit
    // value as a number and not as raw bytes.
    QTest::newRow("bit") << "B8" << "129" << "B8 + 0" << "129";
}

// Values written into an exported file go to the server as they are, then out and in again,
// or are refused naming the table, the column and the row.
void TestMariaDbDatabaseCopy::valuesCarriedExactly()
{
    QFETCH(QString, column);
    QFETCH(QString, fileValue);
    QFETCH(QString, serverValue);
    QFETCH(QString, expected);
    resetSchema({ "CREATE TABLE exatos (ID int NOT NULL AUTO_INCREMENT PRIMARY KEY, TXT varchar(50), "
                  "BIN varbinary(50), I32 int, DEC30 decimal(30,10), B8 bit(8))" });
    const QString file = exportTo("exatos.sqlite");
    {
        SqliteConnection writer(file, SQLITE_OPEN_READWRITE);
        // fileValue is an SQL expression such as a CAST, so it has to be part of the statement;
        // bound, it would be stored as its own text.
        writer.exec(QStringLiteral("INSERT INTO exatos (ID, %1) VALUES (1, %2)").arg(column, fileValue));
    }
    // An empty server expression marks a case that must be refused, and expected then holds the
    // words the message needs.
    if (serverValue.isEmpty()) {
        const QString before = serverState(*m_admin);
        const QString message = failureOf([&] { TMariaDbDatabaseCopy::New(m_server.connectSettings())->RestoreFrom(file); });
        for (const QString& part : expected.split('|')) {
            QVERIFY2(message.contains(part), qPrintable(message));
        }
        QCOMPARE(serverState(*m_admin), before);
        return;
    }
    const QString read = "SELECT " + serverValue + " FROM exatos";
    QVERIFY(TMariaDbDatabaseCopy::New(m_server.connectSettings())->RestoreFrom(file));
    QCOMPARE(m_admin->rows(read).value(0).value(0).toString(), expected);
    // And once more through a file of the server's own.
    const QString again = exportTo("de-novo.sqlite");
    // Emptied so that the second check reads what the exported file brought back.
    m_admin->exec("DELETE FROM exatos");
    QVERIFY(TMariaDbDatabaseCopy::New(m_server.connectSettings())->RestoreFrom(again));
    QCOMPARE(m_admin->rows(read).value(0).value(0).toString(), expected);
}

void TestMariaDbDatabaseCopy::uncarriableSchemaRefused_data()
{
    // The rows are kept in ElectionTestDb and must fill the three columns fetched by the test:
    // asAccount, asAdmin and named.
    ElectionTestDb::uncarriableSchemaCases();
}

void TestMariaDbDatabaseCopy::uncarriableSchemaRefused()
{
    QFETCH(QString, asAccount);
    QFETCH(QString, asAdmin);
    QFETCH(QString, named);
    // Exported before the schema is changed, so the file is a good one and the refusal can only
    // come from what was added to the server.
    const QString file = exportTo("picked.sqlite");
    if (!asAccount.isEmpty()) {
        m_admin->exec(asAccount);
    }
    // An empty asAdmin is skipped, as is an empty asAccount above, so a case may use either or
    // both.
    QVERIFY2(asAdmin.isEmpty() || m_server.adminSql(asAdmin), qPrintable(m_server.error()));
    const QString rows = serverState(*m_admin);
    const QMap<QString, QString> schema = ServerSchema::shown(*m_admin);
    const QString message = failureOf([&] { TMariaDbDatabaseCopy::New(m_server.connectSettings())->RestoreFrom(file); });
    // Dropped before the checks, because a failed check returns at once and would leave the
    // database behind for the cases that follow.
    QVERIFY(m_server.adminSql("DROP DATABASE IF EXISTS outra"));
    QVERIFY2(message.contains(named) && message.contains("Nada foi alterado"), qPrintable(message));
    QCOMPARE(serverState(*m_admin), rows);
    const QString differs = ServerSchema::difference(schema, ServerSchema::shown(*m_admin));
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
}

// Runs the tests under a QCoreApplication, which gives the waits and the child processes an event
// loop without needing a display.
QTEST_GUILESS_MAIN(TestMariaDbDatabaseCopy)
#include "TestMariaDbDatabaseCopy.moc"

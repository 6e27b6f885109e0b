/*
 * Checks the SQLite wrapper against real database files: how values are bound and read back, how
 * failures are worded, and whether a connection can be used away from the thread that opened it.
 * Each test works in a folder of its own. Some connections are built from a loaded SqliteApi, a
 * path and open flags, with or without a lead text for failures, and others from a path and flags
 * alone, which puts the file's name into the messages.
 */
#include "TestCommon.h"
#include "platform/SqliteConnection.h"

#include <QDir>
#include <QTest>
#include <thread>

using Platform::SqliteApi;
using Platform::SqliteConnection;

class TestSqliteConnection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    // The one binding: each kind of value keeps its storage class and comes back equal.
    void bindingKeepsStorageClass_data();
    void bindingKeepsStorageClass();
    // What the engine refuses arrives as one Failure: the lead, the engine's words, the code.
    void failures_data();
    void failures();
    // An election file names itself in every failure, from the open on.
    void electionFileNamesItself();
    // Opened on one thread, used wholly on a worker: nothing in it belongs to a thread.
    void usableOnAWorkerThread();

private:
    // Replaced before every test and every data row, so a table or file left by one row is never
    // seen by the next.
    std::unique_ptr<TestFolder> m_folder;
};

void TestSqliteConnection::init()
{
    m_folder = std::make_unique<TestFolder>();
}

void TestSqliteConnection::cleanup()
{
    m_folder.reset();
}

void TestSqliteConnection::bindingKeepsStorageClass_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("storage");
    QTest::addColumn<QVariant>("readBack");
    QTest::newRow("null") << QVariant() << "null" << QVariant();
    QTest::newRow("int") << QVariant(-7) << "integer" << QVariant(qlonglong(-7));
    // 4000000000 does not fit a signed 32-bit integer, so this row fails if the value is bound
    // through one.
    QTest::newRow("unsigned") << QVariant(4000000000u) << "integer" << QVariant(qlonglong(4000000000LL));
    QTest::newRow("64-bit") << QVariant(qlonglong(1) << 40) << "integer" << QVariant(qlonglong(1) << 40);
    QTest::newRow("bool") << QVariant(true) << "integer" << QVariant(qlonglong(1));
    QTest::newRow("double") << QVariant(2.5) << "real" << QVariant(2.5);
    // The length of 3 is given explicitly because the zero byte would otherwise end the literal
    // after "a". It also shows that the binding does not stop at that byte.
    QTest::newRow("bytes with a zero") << QVariant(QByteArray("a\0b", 3)) << "blob" << QVariant(QByteArray("a\0b", 3));
    QTest::newRow("text") << QVariant(QStringLiteral("Célia 😀")) << "text" << QVariant(QStringLiteral("Célia 😀"));
    QTest::newRow("digits as text") << QVariant(QStringLiteral("007")) << "text" << QVariant(QStringLiteral("007"));
}

void TestSqliteConnection::bindingKeepsStorageClass()
{
    QFETCH(QVariant, value);
    QFETCH(QString, storage);
    QFETCH(QVariant, readBack);
    SqliteConnection db(SqliteApi::load({}), m_folder->file("valores.sqlite"),
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // The column has no declared type, so SQLite applies no conversion to it and typeof reports
    // what was really bound. With an integer column, "007" would be stored as 7.
    db.exec(QStringLiteral("create table t (V)"));
    SqliteConnection::Statement insert(db, QStringLiteral("insert into t (V) values (?)"));
    QCOMPARE(insert.parameterCount(), 1);
    insert.bind(1, value);
    insert.run();
    QCOMPARE(db.changes(), 1);
    // Both statements are declared after db, so they are destroyed before the connection they were
    // prepared on.
    SqliteConnection::Statement select(db, QStringLiteral("select typeof(V), V from t"));
    QVERIFY(select.next());
    QCOMPARE(select.value(0).toString(), storage);
    QCOMPARE(select.value(1), readBack);
    QVERIFY(!select.next());
}

void TestSqliteConnection::failures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content"); // written first unless empty
    QTest::addColumn<QString>("sql"); // empty: the open alone
    QTest::addColumn<QString>("engineMessage");
    QTest::addColumn<bool>("notADatabase");
    // The folder "falta" does not exist and the empty SQL selects a read-only open, so the
    // constructor itself throws.
    QTest::newRow("missing file") << "falta/nada.sqlite" << QByteArray() << "" << "unable to open database file"
                                  << false;
    QTest::newRow("not a database") << "texto.sqlite" << QByteArray(4096, 'x') << "select count(*) from sqlite_master"
                                    << "file is not a database" << true;
    // Blanks and a comment hold nothing to run. This text and the next are in Portuguese because
    // they come from the wrapper and not from SQLite, yet they must arrive as the same Failure
    // type with a code other than SQLITE_OK.
    QTest::newRow("no statement") << "novo.sqlite" << QByteArray() << "  -- nada\n"
                                  << "o texto SQL não contém instrução" << false;
    QTest::newRow("two statements") << "novo.sqlite" << QByteArray() << "select 1; select 2"
                                    << "o texto SQL contém mais de uma instrução" << false;
    QTest::newRow("engine refuses") << "novo.sqlite" << QByteArray() << "select * from nada"
                                    << "no such table: nada" << false;
}

void TestSqliteConnection::failures()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, sql);
    QFETCH(QString, engineMessage);
    QFETCH(bool, notADatabase);
    if (!content.isEmpty()) {
        QVERIFY(m_folder->write(file, content));
    }
    const QString lead = QStringLiteral("Antes: ");
    try {
        const int flags = sql.isEmpty() ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        SqliteConnection db(SqliteApi::load({}), m_folder->file(file), flags, lead);
        // For the row whose SQL names sqlite_master, that text is not executed; it only selects
        // probe() as the way to touch the file.
        if (sql.contains(QStringLiteral("sqlite_master"))) {
            db.probe();
        } else {
            SqliteConnection::Statement statement(db, sql);
            statement.run();
        }
        // Reached when nothing was thrown; without it a missing failure would pass unnoticed, as
        // all the checks are in the handler.
        QFAIL("no failure");
    } catch (const SqliteConnection::Failure& failure) {
        QCOMPARE(failure.engineMessage, engineMessage);
        // The engine's words are kept apart from the lead, so the last row gives "no such table:
        // nada" in one and "Antes: no such table: nada" in the other.
        QCOMPARE(failure.message(), lead + engineMessage);
        QCOMPARE(failure.notADatabase(), notADatabase);
        QVERIFY(!failure.busy());
        QVERIFY(failure.code != SQLITE_OK);
    }
}

void TestSqliteConnection::electionFileNamesItself()
{
    const QString missing = m_folder->file("falta/eleicao.sqlite");
    // The open and the later use have different leads: a file that cannot be opened is reported as
    // such, while a failing statement on an open file gives "Erro no arquivo". Both show the path
    // with the platform's separators.
    QCOMPARE(failureOf([&] { SqliteConnection file(missing, SQLITE_OPEN_READONLY); }),
             QStringLiteral("Não foi possível abrir o arquivo %1: unable to open database file")
                 .arg(QDir::toNativeSeparators(missing)));
    const QString path = m_folder->file("eleicao.sqlite");
    SqliteConnection file(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    QCOMPARE(failureOf([&] { file.exec(QStringLiteral("select * from nada")); }),
             QStringLiteral("Erro no arquivo %1: no such table: nada").arg(QDir::toNativeSeparators(path)));
}

void TestSqliteConnection::usableOnAWorkerThread()
{
    SqliteConnection db(SqliteApi::load({}), m_folder->file("trabalho.sqlite"),
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    QString failure;
    QList<QVariant> rows;
    std::thread worker([&] {
        // An exception that left the thread's function would end the whole process, so the failure
        // is caught in the worker as text and checked after the join.
        failure = failureOf([&] {
            // exec() takes several statements in one text, unlike Statement, which refuses "select
            // 1; select 2".
            db.exec(QStringLiteral("create table t (V); insert into t values ('a'), ('b')"));
            rows = db.column(QStringLiteral("select V from t where V > ? order by V"), { QStringLiteral("") });
        });
    });
    worker.join();
    QCOMPARE(failure, QString());
    QCOMPARE(rows, (QList<QVariant> { QStringLiteral("a"), QStringLiteral("b") }));
}

// No test here needs a window system, so a core application is enough.
QTEST_GUILESS_MAIN(TestSqliteConnection)
#include "TestSqliteConnection.moc"

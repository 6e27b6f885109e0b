#include "ElectionTestDb.h"
#include "TestCommon.h"
#include "platform/SqliteDatabaseCopy.h"
#include "platform/StepPacer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

// Copies of databases in the two journal families: the rollback-journal modes are copied as
// bytes between commits, WAL databases through the backup API (their committed rows may still
// be in the -wal file, which a byte copy of the database file would miss).
class TestSqliteFileCopyModes : public QObject
{
    Q_OBJECT

private slots:
    void rollbackJournalCopyHasTheSourceBytes_data();
    void rollbackJournalCopyHasTheSourceBytes();
    void walCopyHoldsRowsNotYetCheckpointed();
    void copyWaitsForNoWriterBetweenSteps();
    void stepsFollowTheDisksSpeed_data();
    void stepsFollowTheDisksSpeed();
};

void TestSqliteFileCopyModes::rollbackJournalCopyHasTheSourceBytes_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("delete") << "delete";
    QTest::newRow("truncate") << "truncate";
    QTest::newRow("persist") << "persist";
}

void TestSqliteFileCopyModes::rollbackJournalCopyHasTheSourceBytes()
{
    QFETCH(QString, mode);
    TestFolder folder;
    const QString database = folder.file("database.sqlite");
    QVERIFY(makeElectionDb(database, "ATUAL", 30000, 200));
    {
        TestDb db(database);
        QVERIFY(db.exec(QStringLiteral("pragma journal_mode=%1").arg(mode)));
    }
    QDir().mkdir(folder.file("backup"));
    qint64 lastCopied = -1;
    qint64 lastTotal = -1;
    int steps = 0;
    auto copy = TSqliteDatabaseCopy::New(database);
    copy->SetProgress([&](qint64 copied, qint64 total) {
        ++steps;
        lastCopied = copied;
        lastTotal = total;
    });
    copy->ExportTo(folder.file("backup/copia.sqlite"));

    // Byte for byte: the pages were not rewritten one by one (the backup API stamps its own header).
    QCOMPARE(folder.read("backup/copia.sqlite"), folder.read("database.sqlite"));
    QCOMPARE(describeDb(folder.file("backup/copia.sqlite")), QStringLiteral("ATUAL 30000 ok"));
    QVERIFY(steps > 1);
    QCOMPARE(lastCopied, lastTotal);
    QCOMPARE(lastTotal, QFileInfo(database).size());
}

void TestSqliteFileCopyModes::walCopyHoldsRowsNotYetCheckpointed()
{
    TestFolder folder;
    const QString database = folder.file("database.sqlite");
    QVERIFY(makeElectionDb(database, "ATUAL", 2000, 100));
    QDir().mkdir(folder.file("backup"));

    // The writer stays open, so its commits stay in the -wal file.
    TestDb writer(database);
    QVERIFY(writer.exec(QStringLiteral("pragma journal_mode=wal; pragma wal_autocheckpoint=0;")));
    QVERIFY(writer.exec(QStringLiteral(
        "insert into fotos_eleitores (RA, FOTO) select RA, randomblob(100) from fotos_eleitores limit 500")));
    QVERIFY(QFileInfo(database + "-wal").size() > 0);

    TSqliteDatabaseCopy::New(database)->ExportTo(folder.file("backup/copia.sqlite"));
    QCOMPARE(describeDb(folder.file("backup/copia.sqlite")), QStringLiteral("ATUAL 2500 ok"));
}

void TestSqliteFileCopyModes::copyWaitsForNoWriterBetweenSteps()
{
    TestFolder folder;
    const QString database = folder.file("database.sqlite");
    QVERIFY(makeElectionDb(database, "ATUAL", 30000, 200));
    QDir().mkdir(folder.file("backup"));

    // Between two steps the lock is free: a writer with no busy wait at all commits at once.
    TestDb writer(database);
    QVERIFY(writer.isOpen());
    QVERIFY(writer.exec(QStringLiteral("pragma busy_timeout=0")));
    int commits = 0;
    QStringList failures;
    auto copy = TSqliteDatabaseCopy::New(database);
    copy->SetProgress([&](qint64, qint64) {
        if (commits < 2) {
            if (writer.exec(QStringLiteral("insert into fotos_eleitores (RA, FOTO) values ('1', randomblob(10))"))) {
                ++commits;
            } else {
                failures << writer.lastError();
            }
        }
    });
    copy->ExportTo(folder.file("backup/copia.sqlite"));

    QCOMPARE(failures, QStringList());
    QCOMPARE(commits, 2);
    // The copy started again after each commit: it holds both rows.
    QCOMPARE(describeDb(folder.file("backup/copia.sqlite")), QStringLiteral("ATUAL 30002 ok"));
}

QTEST_MAIN(TestSqliteFileCopyModes)
#include "TestSqliteFileCopyModes.moc"

void TestSqliteFileCopyModes::stepsFollowTheDisksSpeed_data()
{
    // Step sizes between 16 and 512 (pages), after steps that took the times given (ms).
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<QList<qint64>>("sizes");
    QTest::newRow("a fast disk keeps the largest step") << QList<qint64> { 1, 3, 0 } << QList<qint64> { 512, 512, 512 };
    QTest::newRow("a slow step shrinks the next to the target at once")
        << QList<qint64> { 200 } << QList<qint64> { 512 * 25 / 200 };
    QTest::newRow("never below the smallest") << QList<qint64> { 5000, 5000 } << QList<qint64> { 16, 16 };
    QTest::newRow("on target: kept") << QList<qint64> { 100, 20, 25 } << QList<qint64> { 128, 128, 128 };
    QTest::newRow("faster again: grows back step by step")
        << QList<qint64> { 400, 2, 2, 2, 2, 2 } << QList<qint64> { 32, 64, 128, 256, 512, 512 };
}

// On a slow disk a copy step of the largest size would last long past a tenth of a second, and the
// windows repaint only between steps.
void TestSqliteFileCopyModes::stepsFollowTheDisksSpeed()
{
    QFETCH(QList<qint64>, times);
    QFETCH(QList<qint64>, sizes);
    Platform::StepPacer pacer(512, 16);
    QCOMPARE(pacer.size(), qint64(512));
    QList<qint64> seen;
    for (qint64 ms : times) {
        pacer.took(ms);
        seen << pacer.size();
    }
    QCOMPARE(seen, sizes);
}

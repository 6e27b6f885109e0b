#include "ElectionTestDb.h"
#include "PrivateMounts.h"
#include "TestCommon.h"
#include "base/Exception.h"
#include "base/WriteBehind.h"
#include "platform/FileLease.h"
#include "platform/SqliteApi.h"
#include "platform/SqliteDatabaseCopy.h"
#include "platform/SqlitePickedFile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {
    // A normal user of the machine, and commands that run something as that user, in a PID
    // namespace of its own, or with a /proc that shows a normal user only its own processes.
    constexpr uid_t Nobody = 65534;
    const QStringList AsNobody { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" };
    const QStringList InOwnPidNamespace { "unshare", "--pid", "--fork", "--mount-proc", "--kill-child" };
    const QStringList WithHiddenProcesses { "unshare", "--mount", "--propagation", "private", "sh", "-c",
                                            "mount -t proc -o hidepid=2 proc /proc && exec \"$@\"", "sh" };

    // Owner, group, mode and every extended attribute (access lists among them) of a file.
    QString attributesOf(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        struct stat info
        {
        };
        if (::lstat(name.constData(), &info) != 0) {
            return QStringLiteral("missing");
        }
        QString text = QStringLiteral("%1:%2 %3").arg(info.st_uid).arg(info.st_gid).arg(info.st_mode & 07777, 0, 8);
        QByteArray list(65536, '\0');
        const ssize_t size = ::llistxattr(name.constData(), list.data(), list.size());
        QList<QByteArray> names = list.left(qMax<ssize_t>(size, 0)).split('\0');
        std::sort(names.begin(), names.end());
        for (const QByteArray& attribute : names) {
            if (attribute.isEmpty()) {
                continue;
            }
            QByteArray value(65536, '\0');
            const ssize_t got = ::lgetxattr(name.constData(), attribute.constData(), value.data(), value.size());
            text += QStringLiteral(" %1=%2").arg(QString::fromLatin1(attribute),
                                                 QString::fromLatin1(value.left(qMax<ssize_t>(got, 0)).toHex()));
        }
        return text;
    }

    // Waits until somebody's open() of the file with this inode waits on a write lease (the kernel
    // shows the lease as breaking in /proc/locks).
    bool waitForLeaseBreak(quint64 inode)
    {
        const QString tail = QStringLiteral(":%1 ").arg(inode);
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            QFile locks(QStringLiteral("/proc/locks"));
            if (locks.open(QIODevice::ReadOnly)) {
                for (const QString& line : QString::fromLatin1(locks.readAll()).split('\n')) {
                    if (line.contains(QLatin1String("LEASE")) && line.contains(QLatin1String("BREAKING"))
                        && line.contains(tail)) {
                        return true;
                    }
                }
            }
            QTest::qWait(5);
        }
        return false;
    }

    // Output and exit code of a command.
    QString runCommand(const QStringList& command, int* exitCode = nullptr)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(command.constFirst(), command.mid(1));
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
        }
        if (exitCode) {
            *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        }
        return QString::fromUtf8(process.readAll());
    }

    // Starts the child and kills it after a random part of duration; the child may already have
    // finished when the delay reaches the full duration. False when it cannot be started or ended.
    bool startAndKillAtRandom(const std::function<bool(QProcess&)>& start, int duration, int* delay)
    {
        QProcess child;
        if (!start(child)) {
            return false;
        }
        *delay = QRandomGenerator::global()->bounded(duration);
        QTest::qWait(*delay);
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            return child.waitForFinished(30000);
        }
        return true;
    }
} // namespace

class TestSqliteFileCopy : public QObject
{
    Q_OBJECT

private slots:
    void exportIsConsistentWhileAnotherConnectionWrites();
    void exportReplacesTargetAndDropsStaleJournal();
    void exportKeepsLittleUnwritten();
    void exportRefuses_data();
    void exportRefuses();
    void checkReadOnly_data();
    void checkReadOnly();
    void restoreReplacesContentUnderAnIdleConnection();
    void restoreRefusesBusyDatabase_data();
    void restoreRefusesBusyDatabase();
    void restoreOfTheSameFileCopiesNothing();
    void restoreOverDamagedDatabase();
    void restoreIntoMissingDatabase();
    void killDuringRestoreLeavesOldOrNew();
    void importRoute_data();
    void importRoute();
    void importRouteByLease_data();
    void importRouteByLease();
    void openedDuringTheSwap_data();
    void openedDuringTheSwap();
    void openerThatWaitedGetsTheOldFileReadOnly();
    void pickedFileHostileSchema_data();
    void pickedFileHostileSchema();
    void pickedFileChangedDuringTheCopy_data();
    void pickedFileChangedDuringTheCopy();
    void killDuringImportLeavesOldOrNew_data();
    void killDuringImportLeavesOldOrNew();
    void failingWriteLeavesOldContent();
    void safetyCopyNeverReplacesAFile();
    void exportUnderSteadyWrites_data();
    void exportUnderSteadyWrites();
    void writtenFilesKeepTheMode_data();
    void writtenFilesKeepTheMode();

private:
    // The file's inode number; 0 when it cannot be read.
    static quint64 inodeOf(const QString& path)
    {
        struct stat info
        {
        };
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? quint64(info.st_ino) : 0;
    }
    // Names of the files in a folder, hidden ones (temporary copies) included.
    static QStringList filesIn(const QString& folder)
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

void TestSqliteFileCopy::exportIsConsistentWhileAnotherConnectionWrites()
{
    TestFolder folder;
    QVERIFY(makeElectionDb(folder.file("database.sqlite"), "ATUAL", 20000, 200));
    QDir().mkdir(folder.file("backup"));

    // Another connection commits rows between the copy's steps, as the voting program would.
    TestDb writer(folder.file("database.sqlite"));
    int writes = 0;
    qint64 lastCopied = -1;
    qint64 lastTotal = -1;
    auto copy = TSqliteDatabaseCopy::New(folder.file("database.sqlite"));
    copy->SetProgress([&](qint64 copied, qint64 total) {
        lastCopied = copied;
        lastTotal = total;
        if (writes < 3) {
            ++writes;
            QVERIFY(writer.exec(
                "insert into fotos_eleitores (RA, FOTO) select RA, randomblob(200) from fotos_eleitores limit 500"));
        }
    });
    copy->ExportTo(folder.file("backup/copia.sqlite"));

    QCOMPARE(writes, 3);
    QCOMPARE(describeDb(folder.file("backup/copia.sqlite")), QStringLiteral("ATUAL 21500 ok"));
    QVERIFY(lastTotal > 4 * 1024 * 1024);
    QCOMPARE(lastCopied, lastTotal);
    QCOMPARE(filesIn(folder.file("backup")), QStringList { "copia.sqlite" });
}

void TestSqliteFileCopy::exportReplacesTargetAndDropsStaleJournal()
{
    TestFolder folder;
    QVERIFY(makeElectionDb(folder.file("database.sqlite"), "NOVO", 10));
    QVERIFY(makeElectionDb(folder.file("copia.sqlite"), "VELHO", 3));
    // A journal of the old file must never be applied to the new one.
    QVERIFY(folder.write("copia.sqlite-journal", QByteArray(4096, 'j')));

    TSqliteDatabaseCopy::New(folder.file("database.sqlite"))->ExportTo(folder.file("copia.sqlite"));

    QVERIFY(!QFile::exists(folder.file("copia.sqlite-journal")));
    QCOMPARE(describeDb(folder.file("copia.sqlite")), QStringLiteral("NOVO 10 ok"));
    QCOMPARE(describeDb(folder.file("database.sqlite")), QStringLiteral("NOVO 10 ok"));
}

void TestSqliteFileCopy::exportKeepsLittleUnwritten()
{
    TestFolder folder;
    {
        // Far more than the bytes a copy may leave in flight: 80 pages of a megabyte.
        TestDb db(folder.file("database.sqlite"));
        QVERIFY(db.exec("create table fotos (foto blob); with recursive n(i) as (select 1 union all select i + 1 "
                        "from n where i < 80) insert into fotos select randomblob(1024 * 1024) from n"));
    }
    UnwrittenBytes unwritten;
    TSqliteDatabaseCopy::New(folder.file("database.sqlite"))
        ->SetProgress([&](qint64, qint64) { unwritten.watch(folder.path()); })
        .ExportTo(folder.file("copia.sqlite"));
    if (!unwritten.found()) {
        QSKIP("the system cannot tell how much of a file is not yet on the disk");
    }
    // The final flush then has little left: at most the bytes in flight and one step of the copy.
    constexpr qint64 LargestStep = 4 * 1024 * 1024;
    QVERIFY2(unwritten.largest() <= WriteBehind::InFlightBytes + LargestStep,
             qPrintable(QString::number(unwritten.largest())));
    QVERIFY(QFileInfo(folder.file("copia.sqlite")).size() > 80 * 1024 * 1024);
}

void TestSqliteFileCopy::exportRefuses_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing database") << "nada.sqlite"
                                      << "backup/c.sqlite"
                                      << "não foi encontrado";
    QTest::newRow("missing folder") << "database.sqlite"
                                    << "apagada/c.sqlite"
                                    << "não existe";
    QTest::newRow("not a database") << "texto.sqlite"
                                    << "backup/c.sqlite"
                                    << "Não foi possível ler";
}

void TestSqliteFileCopy::exportRefuses()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, message);
    TestFolder folder;
    QVERIFY(makeElectionDb(folder.file("database.sqlite"), "ATUAL", 5));
    QVERIFY(folder.write("texto.sqlite", "isto não é um banco de dados, apenas um texto bem longo qualquer"));
    QDir().mkdir(folder.file("backup"));

    try {
        TSqliteDatabaseCopy::New(folder.file(source))->ExportTo(folder.file(target));
        QFAIL("the export did not fail");
    } catch (const Exception& e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
    QCOMPARE(filesIn(folder.file("backup")), QStringList());
    QVERIFY(!QFile::exists(folder.file("apagada")));
}

void TestSqliteFileCopy::checkReadOnly_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("election database") << QByteArray("election") << true;
    QTest::newRow("text file") << QByteArray("text") << false;
    QTest::newRow("empty file") << QByteArray("empty") << false;
    QTest::newRow("database without sistema") << QByteArray("nosistema") << false;
}

void TestSqliteFileCopy::checkReadOnly()
{
    QFETCH(QByteArray, kind);
    QFETCH(bool, accepted);
    TestFolder folder;
    const QString file = folder.file("escolhido.sqlite");
    if (kind == "election") {
        QVERIFY(makeElectionDb(file, "ESCOLHIDO", 5));
    } else if (kind == "text") {
        QVERIFY(folder.write("escolhido.sqlite", QByteArray("Lista de eleitores\r\n").repeated(50)));
    } else if (kind == "empty") {
        QVERIFY(folder.write("escolhido.sqlite", QByteArray()));
    } else {
        TestDb db(file);
        QVERIFY(db.exec("create table eleitores (RA text)"));
    }
    const QByteArray before = folder.read("escolhido.sqlite");

    bool passed = false;
    try {
        CheckReadOnly(file, "select * from sistema");
        passed = true;
    } catch (const Exception& e) {
        QVERIFY2(e.message().startsWith("O arquivo"), qPrintable(e.message()));
        QVERIFY(e.message().contains("não é um banco de dados da Vavo Dizoviz"));
    }
    QCOMPARE(passed, accepted);
    // Read-only: the picked file is left byte for byte as it was, and nothing appears beside it.
    QCOMPARE(folder.read("escolhido.sqlite"), before);
    QCOMPARE(filesIn(folder.path()), QStringList { "escolhido.sqlite" });
}

void TestSqliteFileCopy::restoreReplacesContentUnderAnIdleConnection()
{
    TestFolder folder;
    QVERIFY(makeElectionDb(folder.file("database.sqlite"), "ANTIGO", 300));
    QVERIFY(makeElectionDb(folder.file("novo.sqlite"), "NOVO", 40));

    // A connection that is open but idle does not block the restore and then sees the new content.
    TestDb idle(folder.file("database.sqlite"));
    QCOMPARE(idle.value("select versao from sistema"), QStringLiteral("ANTIGO"));

    QVERIFY(TSqliteDatabaseCopy::New(folder.file("database.sqlite"))->RestoreFrom(folder.file("novo.sqlite")));

    QCOMPARE(idle.value("select versao from sistema"), QStringLiteral("NOVO"));
    QCOMPARE(describeDb(folder.file("database.sqlite")), QStringLiteral("NOVO 40 ok"));
    QCOMPARE(describeDb(folder.file("novo.sqlite")), QStringLiteral("NOVO 40 ok"));
    QVERIFY(!QFile::exists(folder.file("database.sqlite-journal")));
}

void TestSqliteFileCopy::restoreRefusesBusyDatabase_data()
{
    QTest::addColumn<QString>("lock");
    QTest::newRow("reading") << "begin; select count(*) from fotos_eleitores;";
    QTest::newRow("writing") << "begin immediate; insert into fotos_eleitores (RA, FOTO) values ('1', x'00');";
}

void TestSqliteFileCopy::restoreRefusesBusyDatabase()
{
    QFETCH(QString, lock);
    TestFolder folder;
    QVERIFY(makeElectionDb(folder.file("database.sqlite"), "ANTIGO", 30));
    QVERIFY(makeElectionDb(folder.file("novo.sqlite"), "NOVO", 40));

    TestDb other(folder.file("database.sqlite"));
    QVERIFY(other.exec(lock));

    QElapsedTimer waited;
    waited.start();
    try {
        TSqliteDatabaseCopy::New(folder.file("database.sqlite"))->RestoreFrom(folder.file("novo.sqlite"));
        QFAIL("a busy database was replaced");
    } catch (const Exception& e) {
        QVERIFY2(e.message().contains("Encerrar Todas"), qPrintable(e.message()));
        QVERIFY(e.message().contains("não foi substituído"));
    }
    // It waited for the other program before it gave up.
    QVERIFY(waited.elapsed() >= Platform::SqliteBusyTimeoutMs - 100);
    QVERIFY(other.exec("rollback"));
    QCOMPARE(describeDb(folder.file("database.sqlite")), QStringLiteral("ANTIGO 30 ok"));
}

void TestSqliteFileCopy::restoreOfTheSameFileCopiesNothing()
{
    TestFolder folder;
    QVERIFY(makeElectionDb(folder.file("database.sqlite"), "ANTIGO", 30));
    QVERIFY(QFile::link(folder.file("database.sqlite"), folder.file("atalho.sqlite")));
    const QByteArray before = folder.read("database.sqlite");

    auto copy = TSqliteDatabaseCopy::New(folder.file("database.sqlite"));
    QVERIFY(!copy->RestoreFrom(folder.file("database.sqlite")));
    QVERIFY(!copy->RestoreFrom(folder.file("atalho.sqlite")));
    QVERIFY(!copy->RestoreFrom(folder.path() + "/./database.sqlite"));
    QCOMPARE(folder.read("database.sqlite"), before);
}

void TestSqliteFileCopy::restoreOverDamagedDatabase()
{
    TestFolder folder;
    QByteArray damaged = QByteArray("not a database at all ").repeated(400);
    QVERIFY(folder.write("database.sqlite", damaged));
    QVERIFY(folder.write("database.sqlite-journal", QByteArray(2048, 'j')));
    QVERIFY(makeElectionDb(folder.file("novo.sqlite"), "NOVO", 40));
    QDir().mkdir(folder.file("backup"));

    auto copy = TSqliteDatabaseCopy::New(folder.file("database.sqlite"));
    copy->SafetyCopy(folder.file("backup/seguranca.sqlite"));
    QCOMPARE(folder.read("backup/seguranca.sqlite"), damaged);

    QVERIFY(copy->RestoreFrom(folder.file("novo.sqlite")));
    QVERIFY(!QFile::exists(folder.file("database.sqlite-journal")));
    QCOMPARE(describeDb(folder.file("database.sqlite")), QStringLiteral("NOVO 40 ok"));
    QCOMPARE(filesIn(folder.path()), (QStringList { "database.sqlite", "novo.sqlite" }));
}

void TestSqliteFileCopy::restoreIntoMissingDatabase()
{
    TestFolder folder;
    QVERIFY(makeElectionDb(folder.file("novo.sqlite"), "NOVO", 40));
    QVERIFY(TSqliteDatabaseCopy::New(folder.file("database.sqlite"))->RestoreFrom(folder.file("novo.sqlite")));
    QCOMPARE(describeDb(folder.file("database.sqlite")), QStringLiteral("NOVO 40 ok"));
}

void TestSqliteFileCopy::killDuringRestoreLeavesOldOrNew()
{
    TestFolder folder;
    QVERIFY(makeElectionDb(folder.file("antigo.sqlite"), "ANTIGO", 20000, 400));
    QVERIFY(makeElectionDb(folder.file("novo.sqlite"), "NOVO", 60000, 400));
    const QString database = folder.file("database.sqlite");
    const QString oldState = describeDb(folder.file("antigo.sqlite"));
    const QString newState = describeDb(folder.file("novo.sqlite"));
    QCOMPARE(oldState, QStringLiteral("ANTIGO 20000 ok"));

    auto reset = [&] {
        QFile::remove(database);
        QFile::remove(database + "-journal");
        return QFile::copy(folder.file("antigo.sqlite"), database);
    };
    auto start = [&](QProcess& child) {
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral(BACKUP_RESTORE_CHILD), { folder.file("novo.sqlite"), database });
        return child.waitForStarted();
    };

    // A full run tells how long a restore takes on this machine.
    QVERIFY(reset());
    QElapsedTimer timer;
    timer.start();
    {
        QProcess child;
        QVERIFY(start(child));
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitCode(), 0);
    }
    const int duration = int(qMax<qint64>(timer.elapsed(), 20));
    QCOMPARE(describeDb(database), newState);

    int olds = 0;
    int news = 0;
    for (int round = 0; round < 8; ++round) {
        QVERIFY(reset());
        int delay = 0;
        QVERIFY(startAndKillAtRandom(start, duration, &delay));

        const QString state = describeDb(database);
        QVERIFY2(state == oldState || state == newState,
                 qPrintable(QStringLiteral("after a kill at %1 ms: %2").arg(delay).arg(state)));
        (state == oldState ? olds : news) += 1;
    }
    qInfo("restore takes %d ms; after the kills: %d old, %d new", duration, olds, news);
}

// Which way the import takes: the rename only when nothing but the import itself has the database
// open, with no journal beside it; the journaled restore in every other case. Either way the safety
// copy holds the old election and the database the new one.
void TestSqliteFileCopy::importRoute_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("renamed");
    QTest::newRow("nobody else has it open") << "" << true;
    QTest::newRow("safety copy's name taken") << "taken" << true;
    QTest::newRow("another program has it open") << "holder" << false;
    QTest::newRow("another connection of this program") << "connection" << false;
    QTest::newRow("WAL mode") << "wal" << false;
    // Not hot (a zeroed header, as persist mode leaves it): SQLite leaves it there.
    QTest::newRow("old journal beside it") << "journal" << false;
    QTest::newRow("database is a link") << "link" << false;
    // No hard link reaches there: a copy made before the lease would miss a vote committed between.
    QTest::newRow("backup folder on another file system") << "mount" << false;
}

void TestSqliteFileCopy::importRoute()
{
    QFETCH(QString, setting);
    QFETCH(bool, renamed);
    TestFolder folder;
    PrivateMounts mounts;
    if (setting == "mount") {
        if (!PrivateMounts::available()) {
            QSKIP("needs root for a private mount namespace");
        }
        QVERIFY(mounts.tmpfs(folder.file("backup"), 16 * 1024 * 1024));
    }
    const QString database = folder.file("database.sqlite");
    const QString real = setting == "link" ? folder.file("real.sqlite") : database;
    QVERIFY(makeElectionDb(real, "ANTIGO", 300));
    if (setting == "link") {
        QVERIFY(QFile::link(real, database));
    }
    QVERIFY(makeElectionDb(folder.file("escolha/novo.sqlite"), "NOVO", 40));
    QDir().mkdir(folder.file("backup"));
    const QString safetyCopy = folder.file("backup/seguranca.sqlite");
    if (setting == "taken") {
        QVERIFY(folder.write("backup/seguranca.sqlite", "anterior"));
    }
    if (setting == "wal") {
        TestDb db(database);
        QCOMPARE(db.value("pragma journal_mode=wal"), QStringLiteral("wal"));
    } else if (setting == "journal") {
        QVERIFY(folder.write("database.sqlite-journal", QByteArray(4096, '\0')));
    }
    const quint64 oldInode = inodeOf(real);
    std::unique_ptr<OpenFileHolder> holder;
    std::unique_ptr<TestDb> connection;
    if (setting == "holder") {
        holder = std::make_unique<OpenFileHolder>(database);
        QVERIFY(holder->isHolding());
    } else if (setting == "connection") {
        connection = std::make_unique<TestDb>(database);
        QCOMPARE(connection->value("select VERSAO from sistema"), QStringLiteral("ANTIGO"));
    }

    // As the import does it: the private copy beside the database, checked, then put in place.
    TSqlitePickedFile own(folder.file("escolha/novo.sqlite"), folder.path());
    own.Check("select * from sistema");
    const quint64 ownInode = inodeOf(own.Path());
    TSqliteDatabaseCopy copy(database, {});
    const auto replaced = copy.ReplaceWith(own.Path(), safetyCopy);
    const auto route = replaced.route;
    QCOMPARE(replaced.warning, QString());
    const QString kept = setting == "taken" ? folder.file("backup/seguranca-2.sqlite") : safetyCopy;

    QCOMPARE(route == TSqliteDatabaseCopy::Route::Renamed, renamed);
    QCOMPARE(describeDb(database), QStringLiteral("NOVO 40 ok"));
    QCOMPARE(describeDb(kept), QStringLiteral("ANTIGO 300 ok"));
    QVERIFY(!QFile::exists(database + "-journal"));
    if (renamed) {
        // No byte copied: the safety copy is the old file under a second name, the database the
        // private copy under the database's name.
        QCOMPARE(inodeOf(kept), oldInode);
        QCOMPARE(inodeOf(database), ownInode);
        QVERIFY(!QFile::exists(own.Path()));
    } else {
        QCOMPARE(inodeOf(real), oldInode);
        QVERIFY(inodeOf(kept) != oldInode);
        QVERIFY(QFileInfo(database).isSymLink() == (setting == "link"));
    }
    if (setting == "taken") {
        QCOMPARE(folder.read("backup/seguranca.sqlite"), QByteArray("anterior"));
    }
    if (connection) {
        QCOMPARE(connection->value("select VERSAO from sistema"), QStringLiteral("NOVO"));
    }
}

// The rename is taken only under the kernel's write lease, whoever runs the tool and wherever the
// other holders are, and only when the new file can take everything of the old one but its content.
// The import runs in a child program, as root or as a normal user; holders are the test's children.
void TestSqliteFileCopy::importRouteByLease_data()
{
    QTest::addColumn<QStringList>("tool"); // the command the import runs under
    QTest::addColumn<QStringList>("holder"); // empty: nobody else has the database open; else its command prefix
    QTest::addColumn<QString>("owner"); // uid:gid of the database
    QTest::addColumn<bool>("accessList"); // an access list and a user attribute on it
    QTest::addColumn<bool>("secondLink");
    QTest::addColumn<bool>("renamed");

    const QStringList nobody = AsNobody;
    const QStringList root;
    const QString nobodyOwns = QStringLiteral("65534:65534");
    QTest::newRow("normal user, nobody else has it open") << nobody << QStringList() << nobodyOwns << false << false
                                                          << true;
    QTest::newRow("normal user, another process of its own holds it")
        << nobody << nobody << nobodyOwns << false << false << false;
    QTest::newRow("normal user, root's process holds it") << nobody << QStringList { "env" } << nobodyOwns << false
                                                          << false << false;
    QTest::newRow("normal user under hidepid=2, root's process holds it")
        << WithHiddenProcesses + nobody << QStringList { "env" } << nobodyOwns << false << false << false;
    QTest::newRow("normal user, a database of a group it is not in")
        << nobody << QStringList() << QString("65534:1000") << true << false << false;
    QTest::newRow("normal user, a database of another account") << nobody << QStringList() << QString("1000:1000") << false
                                                               << false << false;
    QTest::newRow("root, another account's process holds it") << root << nobody << nobodyOwns << false << false
                                                             << false;
    QTest::newRow("root, a holder in a PID namespace of its own")
        << root << InOwnPidNamespace << nobodyOwns << false << false << false;
    QTest::newRow("root in a PID namespace of its own, the holder outside")
        << InOwnPidNamespace << QStringList { "env" } << nobodyOwns << false << false << false;
    QTest::newRow("root, a database of another account with an access list")
        << root << QStringList() << QString("1000:1000") << true << false << true;
    QTest::newRow("root, a database with a second hard link") << root << QStringList() << nobodyOwns << false << true
                                                             << false;
}

void TestSqliteFileCopy::importRouteByLease()
{
    QFETCH(QStringList, tool);
    QFETCH(QStringList, holder);
    QFETCH(QString, owner);
    QFETCH(bool, accessList);
    QFETCH(bool, secondLink);
    QFETCH(bool, renamed);
    if (::geteuid() != 0) {
        QSKIP("needs root to run the import and the holders as other accounts");
    }
    TestFolder folder;
    const QString database = folder.file("exe/database.sqlite");
    const QString safetyCopy = folder.file("exe/backup/seguranca.sqlite");
    QVERIFY(makeElectionDb(database, "ANTIGO", 300));
    QVERIFY(makeElectionDb(folder.file("escolha/novo.sqlite"), "NOVO", 40));
    QVERIFY(QDir().mkpath(folder.file("exe/backup")));
    // A normal user can work in the folders, as in the voting program's folder.
    for (const QString& path : { folder.path(), folder.file("exe"), folder.file("exe/backup"), folder.file("escolha"),
                                 folder.file("escolha/novo.sqlite") }) {
        QVERIFY(::chown(QFile::encodeName(path).constData(), Nobody, Nobody) == 0);
        QVERIFY(::chmod(QFile::encodeName(path).constData(), QFileInfo(path).isDir() ? 0755 : 0644) == 0);
    }
    const QStringList ids = owner.split(':');
    QVERIFY(::chown(QFile::encodeName(database).constData(), ids[0].toUInt(), ids[1].toUInt()) == 0);
    QVERIFY(::chmod(QFile::encodeName(database).constData(), 0664) == 0);
    if (owner == QLatin1String("1000:1000") && !accessList) {
        // Another account's file the normal user may still write, as the journaled restore does.
        QVERIFY(::chmod(QFile::encodeName(database).constData(), 0666) == 0);
    }
    if (accessList) {
        int code = -1;
        const QString output = runCommand({ "setfacl", "-m", "u:65534:rw,g:65534:r", database }, &code);
        QVERIFY2(code == 0, qPrintable("setfacl (scripts/deps test installs acl): " + output));
        const QByteArray value("sala 3");
        QVERIFY(::setxattr(QFile::encodeName(database).constData(), "user.escola", value.constData(), value.size(), 0)
                == 0);
        QVERIFY(runCommand({ "getfacl", "-n", database }).contains("user:65534:rw-"));
    }
    const QString otherName = folder.file("exe/outro-nome.sqlite");
    if (secondLink) {
        QVERIFY(::link(QFile::encodeName(database).constData(), QFile::encodeName(otherName).constData()) == 0);
    }
    const QString attributes = attributesOf(database);
    const quint64 oldInode = inodeOf(database);
    std::unique_ptr<OpenFileHolder> holding;
    if (!holder.isEmpty()) {
        holding = std::make_unique<OpenFileHolder>(database, holder);
        QVERIFY(holding->isHolding());
    }

    int code = -1;
    const QString output = runCommand(tool
                                          + QStringList { QStringLiteral(BACKUP_RESTORE_CHILD), "import",
                                                          folder.file("escolha/novo.sqlite"), database, safetyCopy },
                                      &code);
    holding.reset();

    QVERIFY2(code == 0, qPrintable(output));
    QCOMPARE(output.trimmed(), QString(renamed ? "renamed" : "journaled"));
    QCOMPARE(describeDb(database), QStringLiteral("NOVO 40 ok"));
    QCOMPARE(describeDb(safetyCopy), QStringLiteral("ANTIGO 300 ok"));
    // The voting program's account still owns and writes the database, its access list included.
    QCOMPARE(attributesOf(database), attributes);
    QCOMPARE(inodeOf(safetyCopy) == oldInode, renamed);
    if (secondLink) {
        // What is written through the other name never reaches the safety copy.
        TestDb other(otherName);
        QVERIFY(other.exec("update sistema set VERSAO = 'OUTRO'"));
        QCOMPARE(describeDb(safetyCopy), QStringLiteral("ANTIGO 300 ok"));
    }
}

// Someone opening the database while the lease is held waits. Before the rename the tool gives way:
// the old file stays the database and takes the journaled restore. After the rename the opener gets
// the old file (here by the safety copy's name): the import is done, and a warning tells the user to
// close and open the voting program again.
void TestSqliteFileCopy::openedDuringTheSwap_data()
{
    QTest::addColumn<QString>("when"); // empty: nobody opens it
    QTest::addColumn<bool>("renamed");
    QTest::addColumn<bool>("warned");
    QTest::newRow("nobody opens it") << QString() << true << false;
    QTest::newRow("a program opens the database before the rename") << "before" << false << false;
    QTest::newRow("a program opens the old file after the rename") << "after" << true << true;
}

void TestSqliteFileCopy::openedDuringTheSwap()
{
    QFETCH(QString, when);
    QFETCH(bool, renamed);
    QFETCH(bool, warned);
    TestFolder folder;
    const QString database = folder.file("database.sqlite");
    const QString safetyCopy = folder.file("backup/seguranca.sqlite");
    QVERIFY(makeElectionDb(database, "ANTIGO", 300));
    QVERIFY(makeElectionDb(folder.file("escolha/novo.sqlite"), "NOVO", 40));
    QVERIFY(QDir().mkpath(folder.file("backup")));
    const quint64 oldInode = inodeOf(database);

    TSqlitePickedFile own(folder.file("escolha/novo.sqlite"), folder.path());
    own.Check("select * from sistema");
    TSqliteDatabaseCopy copy(database, {});
    // The voting program: its open() waits on the lease; it reads once it gets in.
    QProcess opener;
    opener.setProcessChannelMode(QProcess::MergedChannels);
    bool opened = false;
    copy.SetProgress([&](qint64 done, qint64 total) {
        const bool now = when == "before" ? done == 0 : when == "after" && total > 0 && done == total;
        if (opened || !now) {
            return;
        }
        opened = true;
        const QString name = when == "before" ? database : safetyCopy;
        opener.start("sqlite3", { "-cmd", ".timeout 60000", name, "select VERSAO from sistema;" });
        QVERIFY(opener.waitForStarted());
        QVERIFY(waitForLeaseBreak(oldInode));
    });
    const auto replaced = copy.ReplaceWith(own.Path(), safetyCopy);

    QCOMPARE(opened, !when.isEmpty());
    QCOMPARE(replaced.route == TSqliteDatabaseCopy::Route::Renamed, renamed);
    QCOMPARE(describeDb(database), QStringLiteral("NOVO 40 ok"));
    QCOMPARE(describeDb(safetyCopy), QStringLiteral("ANTIGO 300 ok"));
    if (warned) {
        QVERIFY2(replaced.warning.contains(QStringLiteral("O backup foi carregado")), qPrintable(replaced.warning));
        QVERIFY2(replaced.warning.contains(QStringLiteral("Feche a Vavo Dizoviz")), qPrintable(replaced.warning));
        QVERIFY2(replaced.warning.contains(QDir::toNativeSeparators(database)), qPrintable(replaced.warning));
    } else {
        QCOMPARE(replaced.warning, QString());
    }
    if (!when.isEmpty()) {
        QVERIFY(opener.waitForFinished(120000));
        const QString read = QString::fromUtf8(opener.readAll()).trimmed();
        QVERIFY2(read == "ANTIGO" || (when == "before" && read == "NOVO"), qPrintable(read));
    }
}

// The window the lease leaves: a program whose open() waited on it gets the old file after the
// rename. SQLite then reads the old election but refuses every write through that file, since the
// database's name no longer leads to it (SQLITE_READONLY_DBMOVED): no vote goes into the old election
// unseen.
void TestSqliteFileCopy::openerThatWaitedGetsTheOldFileReadOnly()
{
    TestFolder folder;
    const QString database = folder.file("database.sqlite");
    QVERIFY(makeElectionDb(database, "ANTIGO", 30));
    QVERIFY(makeElectionDb(folder.file("novo.sqlite"), "NOVO", 40));
    Platform::WriteLease lease(database);
    QVERIFY(lease.isHeld());
    // The second connection, on a thread of its own: its open() waits on the lease.
    QString read;
    bool wrote = true;
    int code = SQLITE_OK;
    std::thread opener([&] {
        TestDb db(database);
        read = db.value("select VERSAO from sistema");
        wrote = db.exec("update sistema set VERSAO = 'VOTO'");
        code = db.lastCode();
    });
    const bool waited = waitForLeaseBreak(inodeOf(database));
    // As the import renames: over the database's name.
    const bool renamed = ::rename(QFile::encodeName(folder.file("novo.sqlite")).constData(),
                                  QFile::encodeName(database).constData())
        == 0;
    lease.release();
    opener.join();

    QVERIFY(waited);
    QVERIFY(renamed);
    QCOMPARE(read, QStringLiteral("ANTIGO"));
    QVERIFY(!wrote);
    QCOMPARE(code, SQLITE_READONLY_DBMOVED);
    QCOMPARE(describeDb(database), QStringLiteral("NOVO 40 ok"));
}

// A picked file is someone else's code: nothing in it may keep the check running. What it does is
// refused quickly, naming the picked file; an honest election passes.
void TestSqliteFileCopy::pickedFileHostileSchema_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<int>("budgetMs"); // 0: the default budget
    QTest::addColumn<QString>("refusal"); // empty: the file passes

    const QString endless = "with recursive r(n) as (select 1 union all select n + 1 from r)";
    QTest::newRow("honest election") << QString() << "select * from sistema" << 0 << QString();
    QTest::newRow("an unused view beside the tables")
        << "create view votos_sem_fim as " + endless + " select n from r;" << "select * from sistema" << 0
        << QString();
    QTest::newRow("sistema a view over an endless recursive query")
        << "drop table sistema; create view sistema as " + endless + " select n as ID, 'X' as VERSAO from r;"
        << "select * from sistema" << 0 << "visão (view)";
    QTest::newRow("a statement that never ends, budget 1 s")
        << QString() << endless + " select count(*) from r" << 1000 << "sem terminar";
}

void TestSqliteFileCopy::pickedFileHostileSchema()
{
    QFETCH(QString, change);
    QFETCH(QString, statement);
    QFETCH(int, budgetMs);
    QFETCH(QString, refusal);
    // Far below the default budget, far above what a refusal takes on a loaded machine.
    constexpr qint64 RefuseWithinMs = 60000;

    TestFolder folder;
    const QString picked = folder.file("escolha/novo.sqlite");
    QVERIFY(makeElectionDb(picked, "NOVO", 40));
    if (!change.isEmpty()) {
        TestDb db(picked);
        QVERIFY2(db.exec(change), qPrintable(db.lastError()));
    }
    TSqlitePickedFile own(picked, folder.path());
    if (budgetMs > 0) {
        own.SetCheckBudget(std::chrono::milliseconds(budgetMs));
    }
    QElapsedTimer clock;
    clock.start();
    QString message;
    try {
        own.Check(statement);
    } catch (const Exception& e) {
        message = e.message();
    }
    if (refusal.isEmpty()) {
        QVERIFY2(message.isEmpty(), qPrintable(message));
        return;
    }
    QVERIFY2(message.contains(refusal), qPrintable(message));
    QVERIFY2(message.contains(QDir::toNativeSeparators(picked)), qPrintable(message));
    QVERIFY(clock.elapsed() < RefuseWithinMs);
}

// What the shared lock on the picked file cannot stop (a system without it, a program that opens
// the WAL only during the copy) is found after the copy: the file changed under it is refused, in
// Portuguese, naming it, and no private copy is left.
void TestSqliteFileCopy::pickedFileChangedDuringTheCopy_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("a commit: change counter") << "counter";
    QTest::newRow("pages added") << "grown";
    QTest::newRow("a program opened its WAL") << "wal";
}

void TestSqliteFileCopy::pickedFileChangedDuringTheCopy()
{
    QFETCH(QString, change);
    TestFolder folder;
    const QString picked = folder.file("escolha/novo.sqlite");
    QVERIFY(makeElectionDb(picked, "NOVO", 2000));
    bool changed = false;
    const auto changeOnce = [&](qint64, qint64) {
        if (changed) {
            return;
        }
        changed = true;
        if (change == "wal") {
            QVERIFY(folder.write("escolha/novo.sqlite-shm", QByteArray(32768, '\0')));
            QVERIFY(folder.write("escolha/novo.sqlite-wal", QByteArray(32, '\0')));
            return;
        }
        QFile file(picked);
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (change == "counter") {
            QVERIFY(file.seek(24));
            QByteArray counter = file.read(4);
            counter[3] = char(counter.at(3) + 1);
            QVERIFY(file.seek(24));
            QCOMPARE(file.write(counter), 4);
        } else {
            QVERIFY(file.seek(file.size()));
            QCOMPARE(file.write(QByteArray(4096, '\0')), 4096);
        }
    };
    const QString message = failureOf([&] { TSqlitePickedFile own(picked, folder.path(), changeOnce); });
    QVERIFY(changed);
    QVERIFY2(message.contains("foi alterado por outro programa enquanto era lido e não foi importado"),
             qPrintable(message));
    QVERIFY2(message.contains(QDir::toNativeSeparators(picked)), qPrintable(message));
    QVERIFY2(message.contains("Feche o programa que está usando esse arquivo e tente novamente."), qPrintable(message));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// Kills of the import at random moments, as many on each route: afterwards the database's name
// holds the old election or the new one, whole, and a safety copy under its final name is whole.
void TestSqliteFileCopy::killDuringImportLeavesOldOrNew_data()
{
    QTest::addColumn<bool>("held");
    QTest::addColumn<QStringList>("tool"); // the command the import runs under
    QTest::newRow("renamed under the lease") << false << QStringList();
    QTest::newRow("renamed under the lease, by a normal user") << false << AsNobody;
    QTest::newRow("journaled: another program has the database open") << true << QStringList();
}

void TestSqliteFileCopy::killDuringImportLeavesOldOrNew()
{
    constexpr int KillsPerRoute = 50;
    QFETCH(bool, held);
    QFETCH(QStringList, tool);
    if (!tool.isEmpty() && ::geteuid() != 0) {
        QSKIP("needs root to run the import as another account");
    }
    TestFolder folder;
    QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), 0755) == 0);
    QVERIFY(makeElectionDb(folder.file("antigo.sqlite"), "ANTIGO", 2000, 400));
    QVERIFY(makeElectionDb(folder.file("escolha/novo.sqlite"), "NOVO", 6000, 400));
    const QString database = folder.file("exe/database.sqlite");
    const QString oldState = describeDb(folder.file("antigo.sqlite"));
    const QString newState = describeDb(folder.file("escolha/novo.sqlite"));
    QCOMPARE(oldState, QStringLiteral("ANTIGO 2000 ok"));

    std::unique_ptr<OpenFileHolder> holder;
    auto reset = [&] {
        holder.reset();
        QDir(folder.file("exe")).removeRecursively();
        if (!QDir().mkpath(folder.file("exe/backup")) || !QFile::copy(folder.file("antigo.sqlite"), database)) {
            return false;
        }
        // The normal user's own folder and database.
        for (const QString& path : { folder.file("exe"), folder.file("exe/backup"), database }) {
            if (!tool.isEmpty() && ::chown(QFile::encodeName(path).constData(), Nobody, Nobody) != 0) {
                return false;
            }
        }
        if (held) {
            holder = std::make_unique<OpenFileHolder>(database);
        }
        return !held || holder->isHolding();
    };
    auto start = [&](QProcess& child) {
        child.setProcessChannelMode(QProcess::MergedChannels);
        const QStringList command = tool
            + QStringList { QStringLiteral(BACKUP_RESTORE_CHILD), "import", folder.file("escolha/novo.sqlite"), database,
                            folder.file("exe/backup/seguranca.sqlite") };
        child.start(command.constFirst(), command.mid(1));
        return child.waitForStarted();
    };

    // A full run tells how long an import takes on this route, and that it is the route meant.
    QVERIFY(reset());
    QElapsedTimer timer;
    timer.start();
    {
        QProcess child;
        QVERIFY(start(child));
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(QString::fromUtf8(child.readAll()).trimmed(), QString(held ? "journaled" : "renamed"));
    }
    const int duration = int(qMax<qint64>(timer.elapsed(), 20));
    QCOMPARE(describeDb(database), newState);

    int olds = 0;
    int news = 0;
    for (int round = 0; round < KillsPerRoute; ++round) {
        QVERIFY(reset());
        int delay = 0;
        QVERIFY(startAndKillAtRandom(start, duration, &delay));

        const QString state = describeDb(database);
        QVERIFY2(state == oldState || state == newState,
                 qPrintable(QStringLiteral("after a kill at %1 ms: %2").arg(delay).arg(state)));
        for (const QString& name : QDir(folder.file("exe/backup")).entryList({ "seguranca*.sqlite" }, QDir::Files)) {
            QCOMPARE(describeDb(folder.file("exe/backup/" + name)), oldState);
        }
        (state == oldState ? olds : news) += 1;
    }
    qInfo("import takes %d ms; after %d kills: %d old, %d new", duration, KillsPerRoute, olds, news);
}

void TestSqliteFileCopy::failingWriteLeavesOldContent()
{
    TestFolder folder;
    // The old pages fit in the journal under the limit; the new file outgrows it half-way.
    QVERIFY(makeElectionDb(folder.file("database.sqlite"), "ANTIGO", 8000, 400));
    QVERIFY(makeElectionDb(folder.file("novo.sqlite"), "NOVO", 40000, 400));
    const qint64 oldSize = QFileInfo(folder.file("database.sqlite")).size();
    const qint64 newSize = QFileInfo(folder.file("novo.sqlite")).size();
    const qint64 limit = oldSize + (newSize - oldSize) / 2;

    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral(BACKUP_RESTORE_CHILD),
                { folder.file("novo.sqlite"), folder.file("database.sqlite"), QString::number(limit) });
    QVERIFY(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    QCOMPARE(child.exitCode(), 2);
    QVERIFY2(output.contains("continua como estava"), qPrintable(output));

    QCOMPARE(describeDb(folder.file("database.sqlite")), QStringLiteral("ANTIGO 8000 ok"));
    QVERIFY(!QFile::exists(folder.file("database.sqlite-journal")));
}

int main(int argc, char** argv)
{
    // While the program has a single thread, before the application starts.
    PrivateMounts::enter();
    QCoreApplication app(argc, argv);
    TestSqliteFileCopy test;
    return QTest::qExec(&test, argc, argv);
}
#include "TestSqliteFileCopy.moc"

void TestSqliteFileCopy::safetyCopyNeverReplacesAFile()
{
    TestFolder folder;
    QVERIFY(makeElectionDb(folder.file("database.sqlite"), "ATUAL", 10));
    QVERIFY(makeElectionDb(folder.file("backup/seguranca.sqlite"), "PRIMEIRA", 3));
    // A name with a journal beside it counts as taken: the journal would be applied to the copy.
    QVERIFY(folder.write("backup/seguranca-2.sqlite-journal", QByteArray(512, 'j')));
    // A damaged database is kept byte for byte, under a free name too.
    QVERIFY(folder.write("danificado.sqlite", QByteArray(8192, 'd')));

    TSqliteDatabaseCopy::New(folder.file("database.sqlite"))->SafetyCopy(folder.file("backup/seguranca.sqlite"));
    TSqliteDatabaseCopy::New(folder.file("danificado.sqlite"))->SafetyCopy(folder.file("backup/seguranca.sqlite"));

    QCOMPARE(filesIn(folder.file("backup")),
             (QStringList { "seguranca-2.sqlite-journal", "seguranca-3.sqlite", "seguranca-4.sqlite",
                            "seguranca.sqlite" }));
    QCOMPARE(describeDb(folder.file("backup/seguranca.sqlite")), QStringLiteral("PRIMEIRA 3 ok"));
    QCOMPARE(describeDb(folder.file("backup/seguranca-3.sqlite")), QStringLiteral("ATUAL 10 ok"));
    QCOMPARE(folder.read("backup/seguranca-4.sqlite"), QByteArray(8192, 'd'));
}

// A file that replaces another keeps its mode (the voting program may run under another account
// of the group); a new file gets the usual mode under the umask.
void TestSqliteFileCopy::writtenFilesKeepTheMode_data()
{
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<int>("oldMode"); // of the file replaced; 0: none there
    QTest::addColumn<int>("expected");
    QTest::newRow("restore over a damaged database") << QByteArray("restore") << 0664 << 0664;
    QTest::newRow("restore into a missing database") << QByteArray("restore") << 0 << 0644;
    QTest::newRow("export to a new name") << QByteArray("export") << 0 << 0644;
    QTest::newRow("export over the same minute's") << QByteArray("export") << 0660 << 0660;
    QTest::newRow("safety copy") << QByteArray("safety") << 0 << 0644;
}

void TestSqliteFileCopy::writtenFilesKeepTheMode()
{
    QFETCH(QByteArray, action);
    QFETCH(int, oldMode);
    QFETCH(int, expected);
    TestFolder folder;
    const mode_t oldMask = ::umask(022);
    QVERIFY(makeElectionDb(folder.file("escolhido.sqlite"), "NOVO", 5));
    const QString target = folder.file(action == "restore" ? "database.sqlite" : "copia.sqlite");
    if (oldMode != 0) {
        QVERIFY(folder.write(QFileInfo(target).fileName(), QByteArray(8192, 'd')));
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(oldMode)), 0);
    }

    auto copy = TSqliteDatabaseCopy::New(action == "restore" ? target : folder.file("escolhido.sqlite"));
    if (action == "restore") {
        QVERIFY(copy->RestoreFrom(folder.file("escolhido.sqlite")));
    } else if (action == "export") {
        copy->ExportTo(target);
    } else {
        copy->SafetyCopy(target);
    }
    ::umask(oldMask);

    QCOMPARE(describeDb(target), QStringLiteral("NOVO 5 ok"));
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 07777), expected);
}

// The voting program commits about 40 times a second and never pauses: the export still ends while
// it writes, with a consistent copy. Each step of the copy outlasts the time between two commits.
void TestSqliteFileCopy::exportUnderSteadyWrites_data()
{
    SqliteWriter::journalModeCases();
}

void TestSqliteFileCopy::exportUnderSteadyWrites()
{
    QFETCH(QString, journal);
    TestFolder folder;
    const QString database = folder.file("database.sqlite");
    QVERIFY(makeElectionDb(database, "ATUAL", 20000, 400));
    {
        TestDb db(database);
        QCOMPARE(db.value("pragma journal_mode=" + journal), journal);
    }
    // Longer than any export here should take once it copes; before that, the export only ended
    // when the writes did.
    constexpr int WriterSeconds = 40;
    std::atomic<bool> stop { false };
    std::atomic<int> commits { 0 };
    std::atomic<bool> writerGaveUp { false };
    std::thread writer([&] {
        TestDb db(database);
        db.exec("pragma busy_timeout=10000");
        QElapsedTimer running;
        running.start();
        while (!stop && running.elapsed() < WriterSeconds * 1000) {
            if (db.exec("insert into fotos_eleitores (RA, FOTO) values ('0', randomblob(400))")) {
                ++commits;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        writerGaveUp = !stop;
    });
    QTRY_VERIFY(commits > 5);

    QString failure;
    try {
        TSqliteDatabaseCopy::New(database)
            ->SetProgress([](qint64, qint64) { std::this_thread::sleep_for(std::chrono::milliseconds(40)); })
            .ExportTo(folder.file("copia.sqlite"));
    } catch (const Exception& e) {
        failure = e.message();
    }
    const bool writingAtTheEnd = !writerGaveUp;
    stop = true;
    writer.join();

    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY2(writingAtTheEnd, "the export only ended when the writes stopped");
    TestDb copy(folder.file("copia.sqlite"));
    QCOMPARE(copy.value("pragma integrity_check"), QStringLiteral("ok"));
    QVERIFY(copy.value("select count(*) from fotos_eleitores").toInt() >= 20000);
}

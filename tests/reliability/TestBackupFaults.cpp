// The backup window under faults: killed at random moments of an import, disks that fill up, and
// read-only files and folders. The window runs as a program of its own (BackupWindowChild) from a
// private folder; the mounts live in this test's own mount namespace and vanish with it.
#include "ElectionTestDb.h"
#include "PrivateMounts.h"
#include "TestCommon.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

    // Kills of an import at random moments, on each of its two routes (the rename, and the journaled
    // restore while another program has the database open); each must leave the old or the new one.
    constexpr int KillRoundsPerRoute = 12;
    // Sizes of the databases of the kill test: copying the new one (about 80 MB) takes most of an
    // import, so that most kills land inside a copy; it is also large enough for the progress dialog.
    constexpr int OldRows = 20000;
    constexpr int NewRows = 200000;
    constexpr int PayloadBytes = 400;

    constexpr int Information = QMessageBox::Information;
    constexpr int Critical = QMessageBox::Critical;

    QByteArray settingsXml()
    {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ConnectionString>\r\n  <Connection>\r\n"
               "    <Host></Host>\r\n    <DataBase>database.sqlite</DataBase>\r\n    <User></User>\r\n"
               "    <Password></Password>\r\n    <Protocol>sqlite-3</Protocol>\r\n    <Port>0</Port>\r\n"
               "    <LibPath>libsqlite3.so.0</LibPath>\r\n  </Connection>\r\n</ConnectionString>\r\n";
    }

    quint64 inodeOf(const QString& path)
    {
        struct stat info
        {
        };
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? quint64(info.st_ino) : 0;
    }

    QByteArray bytesOf(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    struct Outcome
    {
        int exitCode = -1;
        QString output;
        // Icon of the last box shown, or -1 without any box.
        int lastIcon() const
        {
            const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            for (qsizetype i = lines.size() - 1; i >= 0; --i) {
                if (lines[i].startsWith(QLatin1String("box "))) {
                    return lines[i].mid(4, lines[i].indexOf(QLatin1Char(':')) - 4).toInt();
                }
            }
            return -1;
        }
    };
} // namespace

class TestBackupFaults : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void killDuringImportLeavesOldOrNew_data();
    void killDuringImportLeavesOldOrNew();
    void diskFull_data();
    void diskFull();
    void readOnly_data();
    void readOnly();
    void pickedFileRefused_data();
    void pickedFileRefused();

private:
    // The program's own folder: the window, both settings files, the old database and old markers.
    void prepareExeFolder();
    void resetDatabase();
    QString exe(const QString& name) const { return m_exe + QLatin1Char('/') + name; }
    QString picked(const QString& name) const { return m_folder->file(QStringLiteral("escolha/") + name); }
    void preparePicked(int rows);
    Outcome run(const QStringList& arguments, int timeoutMs = 120000) const;
    QStringList finalBackupNames() const;

    std::unique_ptr<TestFolder> m_folder;
    QString m_exe;
    QString m_oldState;
    PrivateMounts m_mounts;
};

void TestBackupFaults::init()
{
    m_folder = std::make_unique<TestFolder>();
    m_exe = m_folder->file(QStringLiteral("exe"));
    m_oldState.clear();
    QVERIFY(QDir().mkpath(m_exe));
}

void TestBackupFaults::cleanup()
{
    m_mounts.undo();
    m_folder.reset();
}

void TestBackupFaults::prepareExeFolder()
{
    // The window names its settings and log files after the executable, and finds the database beside it.
    QVERIFY(QFile::copy(QStringLiteral(BACKUP_WINDOW_CHILD), exe(QStringLiteral("viravozedaverov"))));
    QVERIFY(QDir().mkpath(exe(QStringLiteral("config"))));
    QVERIFY(QDir().mkpath(exe(QStringLiteral("backup"))));
    QFile tulm(exe(QStringLiteral("config/Tulm.config")));
    QVERIFY(tulm.open(QIODevice::WriteOnly) && tulm.write("<Tulm/>") > 0);
    tulm.close();
    QFile own(exe(QStringLiteral("config/viravozedaverov.config")));
    QVERIFY(own.open(QIODevice::WriteOnly) && own.write(settingsXml()) > 0);
    own.close();
    resetDatabase();
}

void TestBackupFaults::resetDatabase()
{
    if (m_oldState.isEmpty()) {
        QVERIFY(makeElectionDb(m_folder->file(QStringLiteral("antigo.sqlite")), QStringLiteral("ANTIGO"), OldRows,
                               PayloadBytes));
        m_oldState = describeDb(m_folder->file(QStringLiteral("antigo.sqlite")));
    }
    QFile::remove(exe(QStringLiteral("database.sqlite")));
    QFile::remove(exe(QStringLiteral("database.sqlite-journal")));
    QVERIFY(QFile::copy(m_folder->file(QStringLiteral("antigo.sqlite")), exe(QStringLiteral("database.sqlite"))));
    QVERIFY(m_folder->write(QStringLiteral("exe/vka"), "vka antigo"));
    QVERIFY(m_folder->write(QStringLiteral("exe/vkz"), "vkz antigo"));
}

void TestBackupFaults::preparePicked(int rows)
{
    QVERIFY(makeElectionDb(picked(QStringLiteral("novo.sqlite")), QStringLiteral("NOVO"), rows, PayloadBytes));
    QVERIFY(m_folder->write(QStringLiteral("escolha/Apuracao.txt"), "apuracao nova"));
    QVERIFY(m_folder->write(QStringLiteral("escolha/Zeresima.txt"), "zeresima nova"));
}

Outcome TestBackupFaults::run(const QStringList& arguments, int timeoutMs) const
{
    QProcess child;
    child.setWorkingDirectory(m_exe);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(exe(QStringLiteral("viravozedaverov")), arguments);
    Outcome outcome;
    if (child.waitForFinished(timeoutMs) && child.exitStatus() == QProcess::NormalExit) {
        outcome.exitCode = child.exitCode();
    } else {
        child.kill();
        child.waitForFinished();
    }
    outcome.output = QString::fromUtf8(child.readAll());
    return outcome;
}

// Files of the backup folder under the names the window gives its copies (not temporary names).
QStringList TestBackupFaults::finalBackupNames() const
{
    QStringList names;
    for (const QString& name : QDir(exe(QStringLiteral("backup"))).entryList(QDir::Files | QDir::Hidden)) {
        if (name.endsWith(QLatin1String("-backup.sqlite")) || name.endsWith(QLatin1String("-database.sqlite"))) {
            names << name;
        }
    }
    return names;
}

void TestBackupFaults::killDuringImportLeavesOldOrNew_data()
{
    QTest::addColumn<bool>("held");
    QTest::newRow("renamed under the lease") << false;
    QTest::newRow("journaled: another program has the database open") << true;
}

void TestBackupFaults::killDuringImportLeavesOldOrNew()
{
    QFETCH(bool, held);
    prepareExeFolder();
    preparePicked(NewRows);
    const QString newState = describeDb(picked(QStringLiteral("novo.sqlite")));
    QCOMPARE(newState, QStringLiteral("NOVO %1 ok").arg(NewRows));
    const QStringList importArgs { QStringLiteral("import"), picked(QStringLiteral("novo.sqlite")) };
    std::unique_ptr<OpenFileHolder> holder;
    const auto hold = [&] {
        holder.reset();
        if (held) {
            holder = std::make_unique<OpenFileHolder>(exe(QStringLiteral("database.sqlite")));
            QVERIFY(holder->isHolding());
        }
    };

    // Whole imports tell how long one takes here, and that each took the route meant: on the rename
    // the safety copy is the old file itself (a file the window itself opens meanwhile, as its file
    // dialog once did, turns it away now and then). Kills fall anywhere inside that time.
    int duration = 50;
    for (int whole = 0; whole < 3; ++whole) {
        QDir(exe(QStringLiteral("backup"))).removeRecursively();
        QVERIFY(QDir().mkpath(exe(QStringLiteral("backup"))));
        resetDatabase();
        hold();
        const quint64 oldInode = inodeOf(exe(QStringLiteral("database.sqlite")));
        QElapsedTimer timer;
        timer.start();
        Outcome full = run(importArgs);
        duration = qMax(duration, int(timer.elapsed()));
        QVERIFY2(full.exitCode == 0 && full.lastIcon() == Information, qPrintable(full.output));
        QCOMPARE(describeDb(exe(QStringLiteral("database.sqlite"))), newState);
        QCOMPARE(finalBackupNames().size(), 1);
        QCOMPARE(inodeOf(exe(QStringLiteral("backup/") + finalBackupNames().constFirst())) == oldInode, !held);
    }

    int olds = 0;
    int news = 0;
    for (int round = 0; round < KillRoundsPerRoute; ++round) {
        QDir(exe(QStringLiteral("backup"))).removeRecursively();
        QVERIFY(QDir().mkpath(exe(QStringLiteral("backup"))));
        resetDatabase();
        hold();

        QProcess child;
        child.setWorkingDirectory(m_exe);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(exe(QStringLiteral("viravozedaverov")), importArgs);
        QVERIFY(child.waitForStarted());
        const int delay = QRandomGenerator::global()->bounded(duration);
        QTest::qWait(delay);
        // The child may already have finished when the delay reaches the full duration.
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            QVERIFY(child.waitForFinished(30000));
        }

        const QString where = QStringLiteral("after a kill at %1 of %2 ms").arg(delay).arg(duration);
        const QString state = describeDb(exe(QStringLiteral("database.sqlite")));
        QVERIFY2(state == m_oldState || state == newState, qPrintable(where + QStringLiteral(": ") + state));
        // The safety copy is whole whenever it carries its name.
        for (const QString& name : finalBackupNames()) {
            QCOMPARE(describeDb(exe(QStringLiteral("backup/") + name)), m_oldState);
        }
        // Markers are copied after the database: new markers only beside the new database.
        const QByteArray vka = bytesOf(exe(QStringLiteral("vka")));
        const QByteArray vkz = bytesOf(exe(QStringLiteral("vkz")));
        QVERIFY2(vka == "vka antigo" || vka == "apuracao nova", qPrintable(where));
        QVERIFY2(vkz == "vkz antigo" || vkz == "zeresima nova", qPrintable(where));
        QVERIFY2(state == newState || (vka == "vka antigo" && vkz == "vkz antigo"), qPrintable(where));
        (state == m_oldState ? olds : news) += 1;
    }
    qInfo("import takes %d ms; after %d kills: %d old, %d new", duration, KillRoundsPerRoute, olds, news);

    // Whatever the last kill left behind, the next import completes; a private copy that a kill
    // left beside the database long ago goes then.
    const QString leftover = exe(QStringLiteral(".importacao.sqlite.Ab12Cd"));
    QVERIFY(m_folder->write(QStringLiteral("exe/.importacao.sqlite.Ab12Cd"), "x"));
    {
        QFile file(leftover);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
    }
    hold();
    Outcome after = run(importArgs);
    QVERIFY2(after.exitCode == 0 && after.lastIcon() == Information, qPrintable(after.output));
    QCOMPARE(describeDb(exe(QStringLiteral("database.sqlite"))), newState);
    QCOMPARE(bytesOf(exe(QStringLiteral("vka"))), QByteArray("apuracao nova"));
    QVERIFY(!QFile::exists(leftover));
}

void TestBackupFaults::diskFull_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("full"); // the folder that gets a small file system of its own
    QTest::addColumn<bool>("held"); // another program has the database open: the journaled restore
    QTest::addColumn<int>("copies"); // files under a final name in the backup folder afterwards
    QTest::addColumn<QStringList>("says"); // pieces of the last box; "picked" stands for the picked file's name
    const QString noRoom = QStringLiteral("não há espaço livre no disco");
    const QString freeSpace = QStringLiteral("libere espaço no disco da pasta");
    QTest::newRow("export, backup folder full") << "export"
                                                << "backup" << false << 0 << QStringList { noRoom, freeSpace };
    QTest::newRow("import, no room for the safety copy") << "import"
                                                         << "backup" << false << 0 << QStringList { noRoom, freeSpace };
    // The private copy of the picked file, beside the database, is the new database: the first
    // thing written, before the safety copy. The box names the picked file, not the copy's hidden name.
    QTest::newRow("import, no room for the new database")
        << "import"
        << "." << false << 0 << QStringList { "O arquivo picked não foi importado", noRoom, freeSpace };
    QTest::newRow("import, no room for the journaled restore") << "import"
                                                               << "." << true << 1 << QStringList { noRoom, freeSpace };
}

void TestBackupFaults::diskFull()
{
    if (!PrivateMounts::available()) {
        QSKIP("needs root for a private mount namespace");
    }
    QFETCH(QString, action);
    QFETCH(QString, full);
    QFETCH(bool, held);
    QFETCH(int, copies);
    QFETCH(QStringList, says);
    resetDatabase(); // makes the old database, outside the program's folder
    const qint64 oldSize = QFileInfo(m_folder->file(QStringLiteral("antigo.sqlite"))).size();
    if (full == QLatin1String(".")) {
        // The whole program folder is small. Journaled: the program, the old database, its safety
        // copy, the private copy of the picked file (four times larger) and three quarters more, not
        // enough for the journal and the growth of a database four times larger. Renamed: the
        // program, the old database and three times more, not enough for the private copy.
        const qint64 program = QFileInfo(QStringLiteral(BACKUP_WINDOW_CHILD)).size();
        QVERIFY(m_mounts.tmpfs(m_exe, held ? program + 2 * oldSize + 4 * oldSize + 3 * oldSize / 4
                                       : program + 4 * oldSize));
    }
    prepareExeFolder();
    preparePicked(OldRows * 4);
    if (full == QLatin1String("backup")) {
        QVERIFY(m_mounts.tmpfs(exe(QStringLiteral("backup")), oldSize / 2));
    }
    std::unique_ptr<OpenFileHolder> holder;
    if (held) {
        holder = std::make_unique<OpenFileHolder>(exe(QStringLiteral("database.sqlite")));
        QVERIFY(holder->isHolding());
    }

    const Outcome outcome = action == QLatin1String("export")
        ? run({ QStringLiteral("export") })
        : run({ QStringLiteral("import"), picked(QStringLiteral("novo.sqlite")) });
    QCOMPARE(outcome.exitCode, 0);
    QVERIFY2(outcome.lastIcon() == Critical, qPrintable(outcome.output));
    QVERIFY2(!outcome.output.contains(QLatin1String("Backup foi")), qPrintable(outcome.output));
    // The reason in Portuguese, with what to do; never the system's English words or a hidden name.
    const QString shownPicked = QDir::toNativeSeparators(picked(QStringLiteral("novo.sqlite")));
    for (const QString& piece : says) {
        QString expected = piece;
        QVERIFY2(outcome.output.contains(expected.replace(QLatin1String("picked"), shownPicked)),
                 qPrintable(outcome.output));
    }
    for (const char* never : { "Unknown error", "No space left", ".importacao.sqlite" }) {
        QVERIFY2(!outcome.output.contains(QLatin1String(never)), qPrintable(outcome.output));
    }
    QCOMPARE(describeDb(exe(QStringLiteral("database.sqlite"))), m_oldState);
    // A copy that carries its final name is whole: the safety copy made before the disk filled.
    QCOMPARE(finalBackupNames().size(), copies);
    for (const QString& name : finalBackupNames()) {
        QCOMPARE(describeDb(exe(QStringLiteral("backup/") + name)), m_oldState);
    }
    QCOMPARE(bytesOf(exe(QStringLiteral("vka"))), QByteArray("vka antigo"));
}

void TestBackupFaults::readOnly_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("readOnly"); // inside the program's folder
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("label"); // what the database holds afterwards
    QTest::newRow("log file, failing export") << "export"
                                              << "viravozedaverov.log" << Critical << "missing";
    QTest::newRow("settings file, import") << "import"
                                           << "config/viravozedaverov.config" << Information << "NOVO";
    QTest::newRow("config folder, import") << "import"
                                           << "config" << Information << "NOVO";
    QTest::newRow("backup folder, export") << "export"
                                           << "backup" << Critical << "ANTIGO";
    QTest::newRow("backup folder, import") << "import"
                                           << "backup" << Critical << "ANTIGO";
    QTest::newRow("database, export") << "export"
                                      << "database.sqlite" << Information << "ANTIGO";
    QTest::newRow("database, import") << "import"
                                      << "database.sqlite" << Critical << "ANTIGO";
}

void TestBackupFaults::readOnly()
{
    if (!PrivateMounts::available()) {
        QSKIP("needs root for a private mount namespace");
    }
    QFETCH(QString, action);
    QFETCH(QString, readOnly);
    QFETCH(int, icon);
    QFETCH(QString, label);
    prepareExeFolder();
    preparePicked(100);
    QVERIFY(m_folder->write(QStringLiteral("exe/viravozedaverov.log"), "linha antiga\r\n"));
    if (label == QLatin1String("missing")) {
        QVERIFY(QFile::remove(exe(QStringLiteral("database.sqlite"))));
    }
    QVERIFY(m_mounts.readOnly(exe(readOnly)));

    const Outcome outcome = action == QLatin1String("export")
        ? run({ QStringLiteral("export") })
        : run({ QStringLiteral("import"), picked(QStringLiteral("novo.sqlite")) });
    QCOMPARE(outcome.exitCode, 0);
    QVERIFY2(outcome.lastIcon() == icon, qPrintable(outcome.output));

    const QString state = describeDb(exe(QStringLiteral("database.sqlite")));
    QVERIFY2(state.startsWith(label), qPrintable(state));
    if (label != QLatin1String("missing")) {
        QVERIFY2(state.endsWith(QLatin1String(" ok")), qPrintable(state));
    }
    if (icon == Critical) {
        // Nothing half-made under a final name, and the user is told in Portuguese what to do.
        QVERIFY2(outcome.output.contains(QRegularExpression(QStringLiteral("[Vv]erifique|Feche|continua|não"))),
                 qPrintable(outcome.output));
        QCOMPARE(bytesOf(exe(QStringLiteral("vka"))), QByteArray("vka antigo"));
    } else if (action == QLatin1String("export")) {
        QCOMPARE(finalBackupNames().size(), 1);
        QCOMPARE(describeDb(exe(QStringLiteral("backup/") + finalBackupNames().constFirst())), state);
    }
}

void TestBackupFaults::pickedFileRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("truncated database") << "truncated";
    QTest::newRow("SQLite file of another schema") << "other";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("link to the database itself") << "link";
}

void TestBackupFaults::pickedFileRefused()
{
    QFETCH(QString, kind);
    prepareExeFolder();
    preparePicked(2000);
    const QString path = picked(QStringLiteral("escolhido.sqlite"));
    if (kind == QLatin1String("truncated")) {
        QByteArray bytes = bytesOf(picked(QStringLiteral("novo.sqlite")));
        bytes.truncate(bytes.size() / 3);
        QVERIFY(m_folder->write(QStringLiteral("escolha/escolhido.sqlite"), bytes));
    } else if (kind == QLatin1String("other")) {
        TestDb other(path);
        QVERIFY(other.exec(QStringLiteral("create table alunos (nome text); insert into alunos values ('x')")));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else {
        QVERIFY(QFile::link(exe(QStringLiteral("database.sqlite")), path));
    }

    const Outcome outcome = run({ QStringLiteral("import"), path });
    QCOMPARE(outcome.exitCode, 0);
    QCOMPARE(describeDb(exe(QStringLiteral("database.sqlite"))), m_oldState);
    if (kind == QLatin1String("folder")) {
        // The file dialog does not take a folder as the picked file: nothing happens until it is cancelled.
        QVERIFY2(outcome.output.contains(QLatin1String("dialog stayed open")), qPrintable(outcome.output));
        QVERIFY2(!outcome.output.contains(QStringLiteral("box %1:").arg(Information))
                     && !outcome.output.contains(QStringLiteral("box %1:").arg(Critical)),
                 qPrintable(outcome.output));
        QCOMPARE(finalBackupNames(), QStringList());
    } else if (kind == QLatin1String("link")) {
        // The database put in its own place: the safety copy is made and the database stays as it is.
        QVERIFY2(outcome.lastIcon() == Information, qPrintable(outcome.output));
        QCOMPARE(finalBackupNames().size(), 1);
        QCOMPARE(describeDb(exe(QStringLiteral("backup/") + finalBackupNames().constFirst())), m_oldState);
    } else {
        QVERIFY2(outcome.lastIcon() == Critical, qPrintable(outcome.output));
        QCOMPARE(finalBackupNames(), QStringList());
        QCOMPARE(bytesOf(exe(QStringLiteral("vka"))), QByteArray("vka antigo"));
    }
}

int main(int argc, char** argv)
{
    // The namespaces must be made while the process has a single thread, before the application starts.
    PrivateMounts::enter();
    QCoreApplication app(argc, argv);
    TestBackupFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestBackupFaults.moc"

/*
 * Checks the helper behind TFilesDFUtils::New: the names and paths it derives from the executable
 * and the current folder, the folders it makes, and how it copies and deletes a folder's files.
 * Each test works in its own TestFolder, where relative paths in the calls and absolute ones from
 * folder.file() must meet in the same place. Names are also checked from outside, by starting a
 * probe program under other file names and reading its output. A refused change of file time is
 * produced by a replacement futimens, switched on by a flag around a single call.
 */
#include "SupportTestTools.h"
#include "TestCommon.h"
#include "base/Exception.h"
#include "support/Rezuv13FilesDFUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>
#include <cerrno>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace SupportTest;

namespace {
    // Set while a test wants setting a file's time to fail, as on a file system that refuses it.
    bool failFileTime = false;
} // namespace

// Defined in the program, this comes before the C library's for Qt's calls: the copy's last step fails
// while everything before it succeeds.
extern "C" int futimens(int fd, const struct timespec times[2])
{
    // Returning -1 with errno set is how the C library reports a failure, so Qt handles this like
    // a real refusal by the disk.
    if (failFileTime) {
        errno = EIO;
        return -1;
    }
    // With the flag clear the times must really be set, or the test that keeps the modification
    // time could not pass. A null path makes utimensat act on the open descriptor itself, which is
    // what futimens means.
    return static_cast<int>(::syscall(SYS_utimensat, fd, nullptr, times, 0));
}

namespace {
    // The name the helper must derive from this test's own executable; renaming the test program
    // means changing it here too.
    const QString Program = QStringLiteral("TestFilesDFUtils");

    // Lists files and sub-folders, hidden ones included, so that comparing the result also shows
    // that no extra file was left behind. A missing folder gives an empty list, just as an empty
    // folder does.
    QStringList namesIn(const QString& folder)
    {
        QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // QDir's default order ignores case, while this one goes by character code: capitals come
        // before small letters and ".oculto" before "votos.txt". Expected lists must be written in
        // this order.
        names.sort();
        return names;
    }
} // namespace

// Qt calls the slot with the suffix _data first and then runs the test of the same name once for
// each row it added. Every test makes its own folder, so none may count on files left by another.
class TestFilesDFUtils : public QObject
{
    Q_OBJECT

private slots:
    void namesAndPathsFollowCurrentFolder();
    void perUserConfigFolder_data();
    void perUserConfigFolder();
    void namesFollowTheExecutableFile_data();
    void namesFollowTheExecutableFile();
    void namesSurviveReplacingTheRunningFile();
    void createPathConfig();
    void createProjectFolders();
    void copyFilesSkipsSubFoldersAndOverwrites_data();
    void copyFilesSkipsSubFoldersAndOverwrites();
    void copyFilesFailures();
    void deleteFiles();
    void deletedCurrentFolderIsRefused_data();
    void deletedCurrentFolderIsRefused();
};

// Asks one object, moves the current folder, and asks the same object again, which shows that no
// path is fixed when the object is made. The name given to the two-argument GetPathConfig plays no
// part when its flag is true.
void TestFilesDFUtils::namesAndPathsFollowCurrentFolder()
{
    TestFolder folder;
    // Taken from Qt and not from folder.path(), since a temporary path may hold a symbolic link
    // that currentPath() resolves; the two strings would then differ for the same place.
    const QString here = QDir::currentPath();
    auto files = TFilesDFUtils::New();

    QCOMPARE(files->GetExeName(), Program);
    QCOMPARE(files->GetExeNameConfig(), Program + ".config");
    QCOMPARE(files->GetPathConfig(), here + "/config/");
    QCOMPARE(files->GetPathConfig(true), here + "/config/");
    QCOMPARE(files->GetPathConfig(QStringLiteral("Escola"), true), here + "/config/");
    QCOMPARE(files->GetFileConfig(), here + "/config/" + Program + ".config");
    QCOMPARE(files->GetPathExe(), here + "/");
    QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("config")))); // asking creates nothing

    // The same object answers from the folder that is current at the moment of the call.
    QVERIFY(QDir().mkpath(QStringLiteral("outra pasta")));
    QVERIFY(QDir::setCurrent(QStringLiteral("outra pasta")));
    const QString there = QDir::currentPath();
    QCOMPARE(files->GetPathConfig(true), there + "/config/");
    QCOMPARE(files->GetFileConfig(), there + "/config/" + Program + ".config");
    QCOMPARE(files->GetPathExe(), there + "/");
}

void TestFilesDFUtils::perUserConfigFolder_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("value");

    // Unset and empty are separate rows because the environment tells them apart; both must give
    // the same answer as a real value.
    QTest::newRow("LOCALAPPDATA unset") << false << QString();
    QTest::newRow("LOCALAPPDATA empty") << true << QString();
    QTest::newRow("LOCALAPPDATA set") << true << QStringLiteral("/home/mesario/AppData/Local");
}

void TestFilesDFUtils::perUserConfigFolder()
{
    QFETCH(bool, set);
    QFETCH(QString, value);

    TestFolder folder;
    const QByteArray previous = qgetenv("LOCALAPPDATA");
    // qgetenv gives an empty array for an unset variable and for an empty one, so this flag is
    // needed to put back exactly what was there.
    const bool hadPrevious = qEnvironmentVariableIsSet("LOCALAPPDATA");
    // Runs on every way out, also when a failed QCOMPARE leaves the function early, so that later
    // tests do not see this test's value.
    auto restore = qScopeGuard([&] {
        if (hadPrevious) {
            qputenv("LOCALAPPDATA", previous);
        } else {
            qunsetenv("LOCALAPPDATA");
        }
    });
    if (set) {
        qputenv("LOCALAPPDATA", value.toUtf8());
    } else {
        qunsetenv("LOCALAPPDATA");
    }

    // This build answers with the POSIX form of the per-user folder, which does not use the variable.
    auto files = TFilesDFUtils::New();
    QCOMPARE(files->GetPathConfig(false), "/var/lib/" + Program + "/config/");
    QCOMPARE(files->GetPathConfig(QStringLiteral("Escola"), false), QStringLiteral("/var/lib/Escola/config/"));
    // The given name is inserted as it stands: an empty one leaves two slashes in a row and is not
    // replaced by the program's name.
    QCOMPARE(files->GetPathConfig(QString(), false), QStringLiteral("/var/lib//config/"));
    // The other operations keep working from the current folder.
    QCOMPARE(files->GetFileConfig(), QDir::currentPath() + "/config/" + Program + ".config");
}

// The rows show two cuts. The program name loses what follows its last dot; the log name is cut
// once more at the last dot and gets ".log". So a.b.exe gives a.b and then a.log, while a name
// without a dot passes both cuts whole.
void TestFilesDFUtils::namesFollowTheExecutableFile_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("programName");
    QTest::addColumn<QString>("logName");

    QTest::newRow("a.b.exe") << "a.b.exe"
                             << "a.b"
                             << "a.log";
    QTest::newRow("a.b") << "a.b"
                         << "a"
                         << "a.log";
    QTest::newRow("no extension") << "viravozedaverov"
                                  << "viravozedaverov"
                                  << "viravozedaverov.log";
    QTest::newRow("blank and accents") << "Ferramentas ação.v2.bin"
                                       << "Ferramentas ação.v2"
                                       << "Ferramentas ação.log";
}

// This test's own executable has one fixed name, so the probe is placed under each name of the
// table and prints what the helper answers there.
void TestFilesDFUtils::namesFollowTheExecutableFile()
{
    QFETCH(QString, executable);
    QFETCH(QString, programName);
    QFETCH(QString, logName);

    TestFolder folder;
    QVERIFY(QDir().mkpath(QStringLiteral("bin")));
    const QString copy = folder.file("bin/" + executable);
    // A hard link is the same file under another name; copy when links are not possible here.
    if (::link(QFile::encodeName(QStringLiteral(SUPPORT_PROBE)).constData(), QFile::encodeName(copy).constData())
        != 0) {
        // Linking fails, for example, when the probe and the test folder lie on different file
        // systems. QFile::copy carries the permissions over as well, so the copy can still be
        // started.
        QVERIFY(QFile::copy(QStringLiteral(SUPPORT_PROBE), copy));
    }

    // run() leaves the code alone when the program does not finish; starting at -1 makes the check
    // against 0 fail in that case.
    int code = -1;
    const QByteArray output = run(copy, { QStringLiteral("names") }, &code);
    QCOMPARE(code, 0);
    const QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The probe prints the program name, the config file's name and that file's full path, one to
    // a line. The child inherits this test's current folder, so the path starts there although the
    // executable lies in bin.
    QCOMPARE(lines,
             (QStringList { programName, programName + ".config",
                            QDir::currentPath() + "/config/" + programName + ".config" }));
    // The log lies in the current folder, not beside the executable.
    QStringList expected { QStringLiteral("bin"), logName };
    // Needed because "bin" has no fixed place: "a.log" sorts before it, "viravozedaverov.log"
    // after it.
    expected.sort();
    // Exactly these two entries: asking for the config path in the probe must not have created a
    // config folder.
    QCOMPARE(namesIn(folder.path()), expected);
    // Only the end is compared, because an entry starts with the time of writing.
    QVERIFY(folder.read(logName).endsWith(" [ -> probe <- ]\r\n"));
}

// On Linux /proc/self/exe reads with " (deleted)" at its end once the running file is removed, so
// a name looked up too late would carry that text. The probe therefore gets its input only after
// its file has been removed and put back.
void TestFilesDFUtils::namesSurviveReplacingTheRunningFile()
{
    TestFolder folder;
    const QString copy = folder.file(QStringLiteral("viravozedaverov"));
    QVERIFY(QFile::copy(QStringLiteral(SUPPORT_PROBE), copy));
    QProcess process;
    process.start(copy, { QStringLiteral("names"), QStringLiteral("later") });
    // The file may go only after the program has been started from it; removed earlier, the start
    // itself would fail.
    QVERIFY(process.waitForStarted());
    // An update replaces the file while the program runs: the name must not change with it.
    QVERIFY(QFile::remove(copy));
    QVERIFY(QFile::copy(QStringLiteral(SUPPORT_PROBE), copy));
    process.write("go\n");
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // value() gives an empty string when the output is too short, so a missing line fails the
    // comparison instead of reading past the end of the list.
    QCOMPARE(lines.value(0), QStringLiteral("viravozedaverov"));
    QCOMPARE(lines.value(1), QStringLiteral("viravozedaverov.config"));
    QVERIFY(QFile::exists(folder.file(QStringLiteral("viravozedaverov.log"))));
}

void TestFilesDFUtils::createPathConfig()
{
    TestFolder folder;
    auto files = TFilesDFUtils::New();

    // Missing: created.
    IFilesDFUtils& same = files->CreatePathConfig();
    // The reference must lead to the very same object and not to a copy, since callers may chain
    // calls on it.
    QCOMPARE(&same, files.get());
    QVERIFY(QFileInfo(folder.file(QStringLiteral("config"))).isDir());

    // Existing: left as it is.
    QVERIFY(folder.write(QStringLiteral("config/Tulm.config"), "<x/>"));
    files->CreatePathConfig();
    QCOMPARE(folder.read(QStringLiteral("config/Tulm.config")), QByteArray("<x/>"));

    // A file named "config" in the way.
    QVERIFY(QDir().mkpath(QStringLiteral("other")));
    // Gives the helper a second place for "config" without undoing the first. The functions of
    // folder still count from the test folder, hence "other/config" below.
    QVERIFY(QDir::setCurrent(QStringLiteral("other")));
    QVERIFY(folder.write(QStringLiteral("other/config"), "not a folder"));
    QCOMPARE(failureOf([&] { files->CreatePathConfig(); }), QStringLiteral("Não foi possivel criar o diretorio"));
    // The refusal must leave the file in the way as it was, neither replaced nor emptied.
    QCOMPARE(folder.read(QStringLiteral("other/config")), QByteArray("not a folder"));
}

void TestFilesDFUtils::createProjectFolders()
{
    TestFolder folder;
    auto files = TFilesDFUtils::New();

    QCOMPARE(failureOf([&] { files->CreateProjectFolders(QString()); }), QStringLiteral("Campo não pode ser vazio"));
    // The empty path has to be refused before the first folder is made, so nothing may stand here
    // yet.
    QVERIFY(namesIn(folder.path()).isEmpty());

    // Neither "novo" nor "projeto" exists at this point: missing parents are made along the way.
    QCOMPARE(&files->CreateProjectFolders(QStringLiteral("novo/projeto")), files.get());
    QCOMPARE(namesIn(folder.file(QStringLiteral("novo/projeto"))), (QStringList { "bin", "forms", "rels", "source" }));

    // One name blocked by a file: the others are still made, without a failure.
    QVERIFY(folder.write(QStringLiteral("outro/source"), "x"));
    files->CreateProjectFolders(folder.file(QStringLiteral("outro")));
    QVERIFY(QFileInfo(folder.file(QStringLiteral("outro/bin"))).isDir());
    QVERIFY(QFileInfo(folder.file(QStringLiteral("outro/forms"))).isDir());
    QVERIFY(QFileInfo(folder.file(QStringLiteral("outro/rels"))).isDir());
    // The blocking file is neither removed nor turned into a folder, so a caller learns nothing of
    // the missing "source" from this call.
    QVERIFY(QFileInfo(folder.file(QStringLiteral("outro/source"))).isFile());
}

void TestFilesDFUtils::copyFilesSkipsSubFoldersAndOverwrites_data()
{
    QTest::addColumn<bool>("preserveTime");
    QTest::newRow("keeping the time") << true;
    QTest::newRow("time of the copy") << false;
}

void TestFilesDFUtils::copyFilesSkipsSubFoldersAndOverwrites()
{
    QFETCH(bool, preserveTime);

    TestFolder folder;
    QVERIFY(folder.write(QStringLiteral("de/votos.txt"), "novo conteúdo"));
    QVERIFY(folder.write(QStringLiteral("de/.oculto"), "escondido"));
    QVERIFY(folder.write(QStringLiteral("de/sub/dentro.txt"), "fica"));
    // Longer than the new text, so a copy that wrote over the start without shortening the file
    // would leave old bytes at the end.
    QVERIFY(folder.write(QStringLiteral("para/votos.txt"), "conteúdo antigo e mais longo"));
    // Far from the present, so it cannot be taken for the time of the copy, and in whole seconds,
    // so file systems that store no fractions keep it too.
    const QDateTime old(QDate(2020, 1, 2), QTime(3, 4, 5));
    for (const QString& name : { QStringLiteral("de/votos.txt"), QStringLiteral("de/.oculto") }) {
        // setFileTime works only on an open file; reading is enough, since the owner may change
        // the times without opening for writing.
        QFile file(folder.file(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
    }

    auto files = TFilesDFUtils::New();
    // Two seconds of slack, as the time stored for a file may be coarser than the clock read here
    // or slightly behind it.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    IFilesDFUtils& same
        = files->CopyFiles(folder.file(QStringLiteral("de/")), folder.file(QStringLiteral("para/")), preserveTime);
    QCOMPARE(&same, files.get());

    // The hidden file is copied, but "sub" is not, although both lie side by side in the source.
    QCOMPARE(namesIn(folder.file(QStringLiteral("para"))), (QStringList { ".oculto", "votos.txt" }));
    QCOMPARE(folder.read(QStringLiteral("para/votos.txt")), QByteArray("novo conteúdo"));
    QCOMPARE(folder.read(QStringLiteral("para/.oculto")), QByteArray("escondido"));
    for (const QString& name : { QStringLiteral("para/votos.txt"), QStringLiteral("para/.oculto") }) {
        const QDateTime modified = QFileInfo(folder.file(name)).lastModified();
        if (preserveTime) {
            QCOMPARE(modified, old);
        } else {
            QVERIFY2(modified >= before, qPrintable(modified.toString(Qt::ISODate)));
        }
    }
    QCOMPARE(folder.read(QStringLiteral("de/sub/dentro.txt")), QByteArray("fica"));
}

// The steps share the target folder "para", so what one leaves there is present for the next;
// their order matters when a step is added.
void TestFilesDFUtils::copyFilesFailures()
{
    TestFolder folder;
    QVERIFY(folder.write(QStringLiteral("de/a.txt"), "a"));
    QVERIFY(folder.write(QStringLiteral("de/b.txt"), "b"));
    auto files = TFilesDFUtils::New();
    const QString empty = QStringLiteral("Campo não pode ser vazio");

    QCOMPARE(failureOf([&] { files->CopyFiles(QString(), QStringLiteral("para/"), false); }), empty);
    QCOMPARE(failureOf([&] { files->CopyFiles(QStringLiteral("de/"), QString(), false); }), empty);

    // A missing source folder copies nothing and is no failure.
    QVERIFY(QDir().mkpath(QStringLiteral("para")));
    files->CopyFiles(QStringLiteral("nada/"), QStringLiteral("para/"), true);
    QVERIFY(namesIn(folder.file(QStringLiteral("para"))).isEmpty());

    // A folder where one file should go: that copy fails; the target folder is never torn.
    QVERIFY(QDir().mkpath(QStringLiteral("para/b.txt")));
    QCOMPARE(failureOf([&] { files->CopyFiles(QStringLiteral("de/"), QStringLiteral("para/"), false); }),
             crText({ "Arquivos não foram copiados", "", "Verifique se pode sobrescrever os arquivos" }));
    QVERIFY(QFileInfo(folder.file(QStringLiteral("para/b.txt"))).isDir());
    const QStringList left = namesIn(folder.file(QStringLiteral("para")));
    // Both results are right because the order of the files is not fixed: with b.txt first the
    // copy stops before a.txt, with a.txt first that file is already there and must be whole.
    QVERIFY2(left == QStringList { "b.txt" } || left == (QStringList { "a.txt", "b.txt" }), qPrintable(left.join(',')));
    if (left.contains(QStringLiteral("a.txt"))) {
        QCOMPARE(folder.read(QStringLiteral("para/a.txt")), QByteArray("a"));
    }

    // Copied whole, but its time could not be set: the report says so, not that nothing was copied.
    QVERIFY(folder.write(QStringLiteral("um/c.txt"), "c"));
    // failureOf() keeps the failure from leaving this function, so the flag is cleared before any
    // check can return early. A check placed between the two assignments could leave it set for
    // the tests that follow.
    failFileTime = true;
    // The last argument asks for the time to be kept, which is the step the flag makes fail.
    const QString failure = failureOf([&] { files->CopyFiles(QStringLiteral("um/"), QStringLiteral("para/"), true); });
    failFileTime = false;
    // The message names the target by its full path, although the call was given a relative one.
    const QString copied = QDir::toNativeSeparators(QFileInfo(QStringLiteral("para/c.txt")).absoluteFilePath());
    QVERIFY2(failure.startsWith(QStringLiteral("O arquivo %1 foi copiado, mas").arg(copied)), qPrintable(failure));
    QVERIFY2(failure.contains(QStringLiteral("Não foi possível ajustar a data do arquivo")), qPrintable(failure));
    QCOMPARE(folder.read(QStringLiteral("para/c.txt")), QByteArray("c"));
}

void TestFilesDFUtils::deleteFiles()
{
    TestFolder folder;
    auto files = TFilesDFUtils::New();

    // A missing folder counts as success, for there is nothing left to delete.
    QVERIFY(files->DeleteFiles(QStringLiteral("não existe/")));
    QVERIFY(files->DeleteFiles(folder.file(QStringLiteral("não existe/"))));

    QVERIFY(folder.write(QStringLiteral("lixo/a.txt"), "a"));
    QVERIFY(folder.write(QStringLiteral("lixo/.oculto"), "b"));
    QVERIFY(folder.write(QStringLiteral("lixo/sub/fica.txt"), "c"));
    QVERIFY(files->DeleteFiles(QStringLiteral("lixo/")));
    QCOMPARE(namesIn(folder.file(QStringLiteral("lixo"))), QStringList { "sub" });
    QCOMPARE(folder.read(QStringLiteral("lixo/sub/fica.txt")), QByteArray("c"));

    // A file that cannot be deleted gives false and stays.
    QVERIFY(folder.write(QStringLiteral("preso/a.txt"), "a"));
    const QString stuck = folder.file(QStringLiteral("preso/a.txt"));
    const bool cannotWrite = makeReadOnly(stuck); // as root this is the immutable attribute, which also stops deletion
    // Declared after folder and so run before it is destroyed, while the file is still there to be
    // given its permissions back.
    auto restore = qScopeGuard([&] { undoReadOnly(stuck); });
    const bool root = ::geteuid() == 0;
    // For an ordinary user the right to delete a file comes from write permission on its folder,
    // not from the file's own mode, so the folder is closed as well. Root ignores both modes and
    // needs the immutable attribute.
    if (!root) {
        QVERIFY(QFile::setPermissions(folder.file(QStringLiteral("preso")),
                                      QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    if (root && !cannotWrite) {
        if (mustRun()) {
            QFAIL("cannot protect a file against deletion here");
        }
        QSKIP("cannot protect a file against deletion here");
    }
    QVERIFY(!files->DeleteFiles(QStringLiteral("preso/")));
    QVERIFY(QFileInfo::exists(stuck));
    // Without write permission on the folder, nobody but root could remove the file in it
    // afterwards.
    QFile::setPermissions(folder.file(QStringLiteral("preso")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QTEST_MAIN(TestFilesDFUtils)
void TestFilesDFUtils::deletedCurrentFolderIsRefused_data()
{
    // Every name built from the current folder; none may fall back to the root.
    QTest::addColumn<int>("operation");
    // The number picks a branch of the switch in the test. 3 is handled by its default branch, so
    // a new operation needs a case there besides a row here.
    QTest::newRow("GetPathConfig") << 0;
    QTest::newRow("GetFileConfig") << 1;
    QTest::newRow("GetPathExe") << 2;
    QTest::newRow("CreatePathConfig") << 3;
}

void TestFilesDFUtils::deletedCurrentFolderIsRefused()
{
    QFETCH(int, operation);

    TestFolder folder;
    QVERIFY(QDir().mkpath(QStringLiteral("apagada")));
    QVERIFY(QDir::setCurrent(QStringLiteral("apagada")));
    QVERIFY(QDir().rmdir(folder.file(QStringLiteral("apagada"))));
    // Makes sure the case was really set up. Qt gives an empty string for a current folder that is
    // gone, and adding "/config/" to it would give a path at the root.
    QVERIFY(QDir::currentPath().isEmpty());
    // The machine may have a /config of its own, so the state before and after is compared instead
    // of demanding that it is missing.
    const bool rootConfigBefore = QFileInfo::exists(QStringLiteral("/config"));

    auto files = TFilesDFUtils::New();
    QString result;
    const QString failure = failureOf([&] {
        switch (operation) {
        case 0: result = files->GetPathConfig(true); break;
        case 1: result = files->GetFileConfig(); break;
        case 2: result = files->GetPathExe(); break;
        default: files->CreatePathConfig(); break;
        }
    });
    // result is added to the printed text so that, when no failure was raised, the path returned
    // in its place can be seen.
    QVERIFY2(failure.startsWith(QStringLiteral("A pasta atual não existe mais")), qPrintable(failure + result));
    QVERIFY(failure.contains(QStringLiteral("abra-a de novo")));
    QCOMPARE(QFileInfo::exists(QStringLiteral("/config")), rootConfigBefore);
    // The process needs an existing current folder again before the next row or test asks for it.
    QVERIFY(QDir::setCurrent(folder.path()));
}

#include "TestFilesDFUtils.moc"

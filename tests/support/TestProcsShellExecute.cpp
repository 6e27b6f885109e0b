/*
 * Checks a program launcher from the outside, by what the started program records, which message
 * box opens and what lands in the log file. Shell scripts written into a temporary folder stand in
 * for real programs and save their own path and arguments to the file named in RECORD_OUT. The
 * tests read that record back and compare it with the expected argument list. PATH and RECORD_OUT
 * belong to the whole process, so they are put back after each test. Two tests run a separate
 * probe program, because they need another executable folder or another process namespace than the
 * test's own.
 */
#include "SupportTestTools.h"
#include "TestCommon.h"
#include "platform/PlatformConstants.h"
#include "platform/ProcessLauncher.h"
#include "support/Rezuv13ProcsShellExecute.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QtTest>

using namespace SupportTest;

namespace {
    // Looked up inside the test's own folder. Some tests expect exactly one entry in it, others
    // expect that it was not created at all.
    const QString LogName = QStringLiteral("TestProcsShellExecute.log");

    // A stand-in program that records how it was called: $0, the number of arguments, each argument in [].
    // It writes under a temporary name and renames, so a reader never sees half a record.
    bool writeRecorder(const QString& path, const QString& delay = QString())
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return false;
        }
        QByteArray script = "#!/bin/sh\n";
        // The sleep comes before the recording, so the existence of a record proves that the delay
        // has passed.
        if (!delay.isEmpty()) {
            script += "sleep " + delay.toLatin1() + "\n";
        }
        // Arguments "a" and an empty one give the lines path, 2, [a], []. The brackets keep an
        // empty argument visible, and show blanks at its ends.
        script += "{ printf '%s\\n' \"$0\" \"$#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; }"
                  " > \"$RECORD_OUT.tmp\" && mv \"$RECORD_OUT.tmp\" \"$RECORD_OUT\"\n";
        file.write(script);
        // Closing writes out the buffered text. It must come before the script is started, because
        // Linux can refuse to execute a file that is still open for writing.
        file.close();
        return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // A missing record gives an empty list, so a program that never ran shows up as a failed
    // comparison. Skipping empty parts drops only the piece after the last newline: an empty
    // argument is stored as "[]" and stays.
    QStringList recorded(const QString& recordPath)
    {
        QFile file(recordPath);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Brings expected arguments into the form the recorder writes, so that both lists can be
    // compared directly.
    QStringList bracketed(const QStringList& arguments)
    {
        QStringList result;
        for (const QString& argument : arguments) {
            result << QLatin1Char('[') + argument + QLatin1Char(']');
        }
        return result;
    }

    // Only reads the variable. The caller keeps the bytes, and cleanup() does the restoring.
    QByteArray restoreAfter(const char* name)
    {
        return qgetenv(name);
    }
} // namespace

// Qt Test runs the private slots as tests. init() and cleanup() surround each data row as well as
// each plain test, and a slot ending in _data supplies the rows for the slot of the same name.
class TestProcsShellExecute : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void commandLineAndArguments_data();
    void commandLineAndArguments();
    void startsProgramWithArguments_data();
    void startsProgramWithArguments();
    void waitFlag();
    void bareNameSearchesPathNeverCurrentFolder();
    void bareNameSearchesExecutableFolderFirst();
    void failureGivesOneLogEntryAndTheBox_data();
    void failureGivesOneLogEntryAndTheBox();
    void unwritableLogReplacesTheFailure();
    void endsEveryVotingProgramInItsNamespaceOnly();

private:
    QString m_recordPath;
    // PATH as it was before the first test. Several tests also append it to their own PATH,
    // because the recorder script needs mv.
    QByteArray m_path;
};

void TestProcsShellExecute::initTestCase()
{
    m_path = restoreAfter("PATH");
}

void TestProcsShellExecute::init()
{
    m_recordPath.clear();
}

// Also runs after a failed check has left a test early, so a changed PATH cannot leak into the
// next test or row.
void TestProcsShellExecute::cleanup()
{
    qputenv("PATH", m_path);
    qunsetenv("RECORD_OUT");
}

void TestProcsShellExecute::commandLineAndArguments_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("quotes passed unchanged")
        << "taskkill"
        << R"(/f /im "vavodizoviz*")"
        << R"(taskkill /f /im "vavodizoviz*")" << QStringList { "/f", "/im", "vavodizoviz*" };
    // Pins the platform constants themselves: a change to the kill program or its pattern fails
    // here.
    QTest::newRow("ending the voting program here")
        << Platform::KillProgram << Platform::KillVotingProgramParameters << R"(pkill -KILL "^vavodizoviz")"
        << QStringList { "-KILL", "^vavodizoviz" };
    // The path must not exist on the test machine, since the first half of the test expects the
    // start to fail. The blank makes the launcher put quotes around the program in the logged
    // line.
    QTest::newRow("program path with a blank") << "/opt/my tools/rec"
                                               << "a"
                                               << R"("/opt/my tools/rec" a)" << QStringList { "a" };
    // A lone blank is not dropped as a separator. It reaches the program as one argument and is
    // logged in quotes.
    QTest::newRow("blank parameter text") << "rec"
                                          << " "
                                          << R"(rec " ")" << QStringList { " " };
    // Without a quote in the text, blanks do not split it. Compare the next row, where quotes are
    // present and blanks outside them separate the arguments.
    QTest::newRow("text with a blank is one argument") << "xdg-open"
                                                       << "my backup"
                                                       << R"(xdg-open "my backup")" << QStringList { "my backup" };
    // Trace: a ends at the first blank and the second blank adds nothing; "b c"d joins to b cd; ""
    // gives an empty argument; e is the fourth. The log keeps the text as written, double blank
    // included.
    QTest::newRow("quotes group and vanish, empty pair is an argument")
        << "rec"
        << R"(a  "b c"d "" e)"
        << R"(rec a  "b c"d "" e)" << QStringList { "a", "b cd", "", "e" };
    // A program name that already contains a quote is logged unchanged, although it also has a
    // blank.
    QTest::newRow("quote with a blank in a program path") << R"(/x/"y z)"
                                                          << "a"
                                                          << R"(/x/"y z a)" << QStringList { "a" };
}

// The command line as the launcher writes it to the log when the start fails (no program of that name
// is found), and the arguments that the same parameter text gives a program that does start.
void TestProcsShellExecute::commandLineAndArguments()
{
    QFETCH(QString, program);
    QFETCH(QString, parameters);
    QFETCH(QString, commandLine);
    QFETCH(QStringList, arguments);

    TestFolder folder;
    ModalAnswerer answerer;
    // Only an empty folder is searched: bare names are not found, and nothing runs.
    QVERIFY(QDir().mkpath(folder.file(QStringLiteral("empty"))));
    qputenv("PATH", QFile::encodeName(folder.file(QStringLiteral("empty"))));
    // The answer is queued before the launch because the box opens during the call.
    answerer.press(QMessageBox::Ok);
    TProcsShellExecute::New()->ExecuteProgram(program, parameters, false);
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().text, QStringLiteral("Comando não pode ser executado"));
    const QList<QByteArray> lines = logLines(folder.read(LogName));
    QCOMPARE(lines.size(), 1);
    const auto match = entryPattern().match(QString::fromUtf8(lines.first()));
    QVERIFY(match.hasMatch());
    // The 2 is the code logged for a program that was not found. For the first row the whole text
    // ends in: Failed to execute taskkill /f /im "vavodizoviz*" : 2.
    QCOMPARE(match.captured(3),
             QStringLiteral(" [ ExecuteProgram ] [ -> Failed to execute %1 : 2 <- ]").arg(commandLine));

    // The real PATH must be back before the recorder runs: its script calls mv by bare name, and
    // with only the empty folder to search no record would appear.
    qputenv("PATH", m_path);
    const QString recorder = folder.file(QStringLiteral("bin/recorder"));
    QVERIFY(writeRecorder(recorder));
    const QString record = folder.file(QStringLiteral("record.txt"));
    qputenv("RECORD_OUT", QFile::encodeName(record));
    // Waiting makes the record complete by the time it is read on the next line.
    TProcsShellExecute::New()->ExecuteProgram(recorder, parameters, true);
    // mid(1) skips the program path. For the row with grouped quotes the rest is 4, [a], [b cd],
    // [], [e].
    QCOMPARE(recorded(record).mid(1), QStringList { QString::number(arguments.size()) } + bracketed(arguments));
    // Still the one box from the failed start: the successful start must not open another.
    QCOMPARE(answerer.seen().size(), 1);
    QVERIFY(answerer.unexpected().isEmpty());
}

void TestProcsShellExecute::startsProgramWithArguments_data()
{
    QTest::addColumn<bool>("withParameters");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("quoted parameter text")
        << true << R"(/f /im "vavodizoviz*")" << QStringList { "/f", "/im", "vavodizoviz*" };
    // With the three-argument form, empty text does not mean no arguments: the program receives a
    // single blank.
    QTest::newRow("empty parameter text is one blank") << true << "" << QStringList { " " };
    QTest::newRow("blank without quotes") << true << "my backup" << QStringList { "my backup" };
    QTest::newRow("accented text") << true << R"(ação "çé x")" << QStringList { "ação", "çé x" };
    // Blanks outside the quotes split this into three arguments, with the semicolon and the bar as
    // plain text. If a shell read the line, it would create the file pwned, which the test looks
    // for.
    QTest::newRow("shell characters stay text")
        << true << R"("$(touch pwned); *" ; |)" << QStringList { "$(touch pwned); *", ";", "|" };
    // Only the form without a parameter text starts a program with no arguments at all.
    QTest::newRow("second form has no arguments") << false << "" << QStringList {};
}

void TestProcsShellExecute::startsProgramWithArguments()
{
    QFETCH(bool, withParameters);
    QFETCH(QString, parameters);
    QFETCH(QStringList, arguments);

    TestFolder folder;
    ModalAnswerer answerer;
    // The blank in the folder name checks that a program path is not split at blanks.
    const QString recorder = folder.file(QStringLiteral("my tools/recorder"));
    QVERIFY(writeRecorder(recorder));
    qputenv("RECORD_OUT", QFile::encodeName(folder.file(QStringLiteral("record.txt"))));

    auto launcher = TProcsShellExecute::New();
    IProcsShellExecute& same = withParameters ? launcher->ExecuteProgram(recorder, parameters, true)
                                              : launcher->ExecuteProgram(recorder, true);
    // Both forms return the launcher itself, not a copy, so calls can be chained. Comparing
    // addresses proves it.
    QCOMPARE(&same, launcher.get());

    const QStringList record = recorded(folder.file(QStringLiteral("record.txt")));
    // value() gives an empty string for a missing entry, so a program that did not run fails the
    // comparison instead of reading past the end of the list.
    QCOMPARE(record.value(0), recorder);
    QCOMPARE(record.value(1), QString::number(arguments.size()));
    QCOMPARE(record.mid(2), bracketed(arguments));
    QVERIFY(!QFile::exists(folder.file(QStringLiteral("pwned"))));
    QVERIFY(!QFile::exists(folder.file(LogName)));
    QVERIFY(answerer.seen().isEmpty());
    QVERIFY(answerer.unexpected().isEmpty());
}

void TestProcsShellExecute::waitFlag()
{
    TestFolder folder;
    ModalAnswerer answerer;
    const QString record = folder.file(QStringLiteral("record.txt"));
    qputenv("RECORD_OUT", QFile::encodeName(record));

    // Without waiting: the program cannot end before the test lets it (or gives up after a minute), so
    // the call is back while it still runs; its record comes once it is let go.
    const QString gated = folder.file(QStringLiteral("gated"));
    const QString gate = folder.file(QStringLiteral("go"));
    // 1200 rounds of 0.05 seconds make up the minute. The loop ends with or without the gate file,
    // so a failed test leaves no script waiting forever. exec with "$@" then hands the arguments
    // on unchanged, and the recorder writes its own path as $0.
    QVERIFY(folder.write(QStringLiteral("gated"),
                         QStringLiteral("#!/bin/sh\ni=0\nwhile [ ! -e '%1' ] && [ $i -lt 1200 ]; do sleep 0.05; "
                                        "i=$((i+1)); done\nexec '%2' \"$@\"\n")
                             .arg(gate, folder.file(QStringLiteral("recorder")))
                             .toUtf8()));
    QVERIFY(QFile::setPermissions(gated, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QVERIFY(writeRecorder(folder.file(QStringLiteral("recorder"))));
    TProcsShellExecute::New()->ExecuteProgram(gated, QStringLiteral("a"), false);
    // The gate file does not exist yet, so a call that waited would have come back only after the
    // script gave up, with the record already written.
    QVERIFY(!QFile::exists(record));
    // An empty file is enough, because the script tests only whether it exists.
    QVERIFY(folder.write(QStringLiteral("go"), ""));
    // The test holds no handle to the started program, so it polls for the record. The rename in
    // the recorder makes the file complete as soon as it exists.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 20000);
    QCOMPARE(recorded(record).mid(1), (QStringList { "1", "[a]" }));
    // The next part uses the same record path. A leftover file would let its check read the old
    // result.
    QVERIFY(QFile::remove(record));

    // Waiting: back only when the program has ended, so its record is there.
    const QString slow = folder.file(QStringLiteral("slow"));
    QVERIFY(writeRecorder(slow, QStringLiteral("1")));
    QElapsedTimer clock;
    clock.start();
    TProcsShellExecute::New()->ExecuteProgram(slow, QStringLiteral("b"), true);
    // The script sleeps one second before it records, so a call that really waits cannot take less
    // than 1000 ms.
    QVERIFY(clock.elapsed() >= 1000);
    QCOMPARE(recorded(record).mid(1), (QStringList { "1", "[b]" }));
    QVERIFY(answerer.unexpected().isEmpty());
}

void TestProcsShellExecute::bareNameSearchesPathNeverCurrentFolder()
{
    TestFolder folder;
    ModalAnswerer answerer;
    // Two recorders share one name, and the path each writes as $0 tells which of them ran.
    const QString inPath = folder.file(QStringLiteral("bin/h2-recorder"));
    QVERIFY(writeRecorder(inPath));
    QVERIFY(writeRecorder(folder.file(QStringLiteral("h2-recorder"))));
    const QString record = folder.file(QStringLiteral("record.txt"));
    qputenv("RECORD_OUT", QFile::encodeName(record));
    // "." and an empty entry would both mean the current folder.
    qputenv("PATH", ".::" + QFile::encodeName(folder.file(QStringLiteral("bin"))) + ':' + m_path);

    TProcsShellExecute::New()->ExecuteProgram(QStringLiteral("h2-recorder"), QStringLiteral("x"), true);
    QCOMPARE(recorded(record).value(0), inPath);
    QVERIFY(QFile::remove(record));

    // Only the copy in the current folder is left: it must not run.
    QVERIFY(QFile::remove(inPath));
    answerer.press(QMessageBox::Ok);
    TProcsShellExecute::New()->ExecuteProgram(QStringLiteral("h2-recorder"), QStringLiteral("x"), true);
    QVERIFY(!QFile::exists(record));
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().text, QStringLiteral("Comando não pode ser executado"));
    QVERIFY(answerer.unexpected().isEmpty());
}

// The launcher searches the folder of the running executable, so the probe is copied next to a
// recorder and does the launching in its own process.
void TestProcsShellExecute::bareNameSearchesExecutableFolderFirst()
{
    TestFolder folder;
    // The probe and a recorder side by side; another recorder of the same name earlier in PATH.
    const QString probe = folder.file(QStringLiteral("tool/SupportProbe"));
    QVERIFY(QDir().mkpath(folder.file(QStringLiteral("tool"))));
    // QFile::copy also copies the permissions, so the probe stays executable.
    QVERIFY(QFile::copy(QStringLiteral(SUPPORT_PROBE), probe));
    const QString besideProbe = folder.file(QStringLiteral("tool/h2-recorder"));
    QVERIFY(writeRecorder(besideProbe));
    QVERIFY(writeRecorder(folder.file(QStringLiteral("bin/h2-recorder"))));
    const QString record = folder.file(QStringLiteral("record.txt"));

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // This environment is given to the child only. The test's own PATH stays as it is.
    environment.insert(QStringLiteral("PATH"),
                       folder.file(QStringLiteral("bin")) + ':' + QString::fromLocal8Bit(m_path));
    environment.insert(QStringLiteral("RECORD_OUT"), record);
    process.setProcessEnvironment(environment);
    process.start(probe, { QStringLiteral("launch"), QStringLiteral("h2-recorder"), QStringLiteral("x y"), "1" });
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    QCOMPARE(process.exitCode(), 0);
    // The bin folder leads PATH, yet the recorder beside the probe must win. The parameter text x
    // y has a blank but no quotes, so it arrives as one argument.
    QCOMPARE(recorded(record), (QStringList { besideProbe, "1", "[x y]" }));
}

void TestProcsShellExecute::failureGivesOneLogEntryAndTheBox_data()
{
    QTest::addColumn<bool>("withParameters");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<QString>("logged"); // empty: no log entry

    // The form with parameters rejects an empty name before any start, with its own message and no
    // log entry. The last row shows the other form, which tries the start and logs code 2.
    QTest::newRow("empty program name") << true << ""
                                        << "x"
                                        << "Parâmetros não podem ser vazios"
                                        << "";
    // The empty parameter text has become one blank, which is why a quoted blank stands in the
    // logged line.
    QTest::newRow("missing program") << true << "/nonexistent/prog"
                                     << ""
                                     << "Comando não pode ser executado"
                                     << R"(Failed to execute /nonexistent/prog " " : 2)";
    QTest::newRow("missing program with a blank") << true << "no such program"
                                                  << R"(/f "a b")"
                                                  << "Comando não pode ser executado"
                                                  << R"(Failed to execute "no such program" /f "a b" : 2)";
    // Code 13 marks a program that exists but cannot be executed, against 2 for one that is not
    // found. The test creates plain.txt without execute permission.
    QTest::newRow("not executable") << true << "./plain.txt"
                                    << "a"
                                    << "Comando não pode ser executado"
                                    << "Failed to execute ./plain.txt a : 13";
    QTest::newRow("a folder") << false << "/tmp"
                              << ""
                              << "Comando não pode ser executado"
                              << "Failed to execute /tmp : 13";
    // The two blanks before the colon are right: the empty program name stands between them.
    QTest::newRow("empty program name, second form") << false << ""
                                                     << ""
                                                     << "Comando não pode ser executado"
                                                     << "Failed to execute  : 2";
}

void TestProcsShellExecute::failureGivesOneLogEntryAndTheBox()
{
    QFETCH(bool, withParameters);
    QFETCH(QString, program);
    QFETCH(QString, parameters);
    QFETCH(QString, boxText);
    QFETCH(QString, logged);

    TestFolder folder;
    // The content is a valid script, only without execute permission. If the launcher fell back to
    // running it through a shell, the file ran would appear, and a later check rules that out.
    QVERIFY(folder.write(QStringLiteral("plain.txt"), "#!/bin/sh\ntouch ran\n"));
    ModalAnswerer answerer;
    answerer.press(QMessageBox::Ok);

    auto launcher = TProcsShellExecute::New();
    IProcsShellExecute& same = withParameters ? launcher->ExecuteProgram(program, parameters, false)
                                              : launcher->ExecuteProgram(program, false);
    QCOMPARE(&same, launcher.get());

    QCOMPARE(answerer.seen().size(), 1);
    const SeenBox box = answerer.seen().first();
    QCOMPARE(box.text, boxText);
    QCOMPARE(box.title, QGuiApplication::applicationDisplayName());
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.buttons.size(), 1);
    QVERIFY(answerer.unexpected().isEmpty());
    QVERIFY(!QFile::exists(folder.file(QStringLiteral("ran"))));

    // Here the absence of the file is the expected result, so there is no entry to parse.
    if (logged.isEmpty()) {
        QVERIFY(!QFile::exists(folder.file(LogName)));
        return;
    }
    const QList<QByteArray> lines = logLines(folder.read(LogName));
    QCOMPARE(lines.size(), 1);
    const auto match = entryPattern().match(QString::fromUtf8(lines.first()));
    QVERIFY(match.hasMatch());
    QCOMPARE(match.captured(3), QStringLiteral(" [ ExecuteProgram ] [ -> ") + logged + QStringLiteral(" <- ]"));
}

// A failed start normally leaves a log entry and a box. When the entry cannot be written, the user
// must see one box about the log, in place of the one about the command.
void TestProcsShellExecute::unwritableLogReplacesTheFailure()
{
    TestFolder folder;
    // The file must exist before it can be made read-only. Its known content later shows that
    // nothing was appended.
    QVERIFY(folder.write(LogName, "earlier\r\n"));
    const QString log = folder.file(LogName);
    const bool readOnly = makeReadOnly(log);
    // A failed check returns early, and the guard still makes the file writable again. It is
    // declared after the folder, so it runs before the folder object is destroyed.
    auto restore = qScopeGuard([&] { undoReadOnly(log); });
    // Where write protection has no effect, the test proves nothing. mustRun() decides whether
    // that counts as a failure or as a skip.
    if (!readOnly) {
        if (mustRun()) {
            QFAIL("cannot make a file read-only here");
        }
        QSKIP("cannot make a file read-only here (neither mode nor immutable attribute stops writes)");
    }
    ModalAnswerer answerer;
    answerer.press(QMessageBox::Ok);

    TProcsShellExecute::New()->ExecuteProgram(QStringLiteral("/nonexistent/prog"), QString(), false);

    QCOMPARE(answerer.seen().size(), 1);
    QVERIFY2(answerer.seen().first().text.startsWith(QStringLiteral("Não foi possível gravar no arquivo de log")),
             qPrintable(answerer.seen().first().text));
    QVERIFY(answerer.unexpected().isEmpty());
    // The guard is dismissed because the next line does its work by hand, so the undo runs once.
    restore.dismiss();
    undoReadOnly(log);
    QCOMPARE(folder.read(LogName), QByteArray("earlier\r\n"));
}

void TestProcsShellExecute::endsEveryVotingProgramInItsNamespaceOnly()
{
    int unshareCode = -1;
    // A trial run with the same options as below, because creating a process namespace needs
    // rights that the machine may not grant.
    run(QStringLiteral("unshare"), { "--pid", "--fork", "--mount-proc", "true" }, &unshareCode);
    if (unshareCode != 0) {
        if (mustRun()) {
            QFAIL("unshare --pid --fork --mount-proc is not possible here");
        }
        QSKIP("unshare --pid --fork --mount-proc is not possible here");
    }
    QVERIFY2(!QStandardPaths::findExecutable(Platform::KillProgram).isEmpty(), "pkill is missing (procps)");
    const QString sleepProgram = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    QVERIFY(!sleepProgram.isEmpty());

    TestFolder folder;
    QVERIFY(QDir().mkpath(folder.file(QStringLiteral("inside"))));
    QVERIFY(QDir().mkpath(folder.file(QStringLiteral("outside"))));
    // The pattern ^vavodizoviz is tied to the start of the name: the first three match, while
    // tulm-vavodizoviz only contains the word and must go on running.
    const QStringList names { "vavodizoviz", "vavodizoviz2", "vavodizoviz.exe", "tulm-vavodizoviz" };
    for (const QString& name : names) {
        // Linux takes the process name from the name of the executed file, so a renamed copy of
        // sleep looks like a voting program to pkill.
        QVERIFY(QFile::copy(sleepProgram, folder.file(QStringLiteral("inside/") + name)));
    }
    // A voting program outside the namespace: it must survive.
    const QString outsideProgram = folder.file(QStringLiteral("outside/vavodizoviz"));
    QVERIFY(QFile::copy(sleepProgram, outsideProgram));
    QProcess outside;
    // 300 seconds is meant to outlast the test, so that an early end points to a kill.
    outside.start(outsideProgram, { QStringLiteral("300") });
    QVERIFY(outside.waitForStarted());
    // Ends the program even when a check fails. Waiting after the kill keeps the QProcess from
    // being destroyed while its program still runs.
    auto stopOutside = qScopeGuard([&] {
        outside.kill();
        outside.waitForFinished();
    });

    int code = -1;
    // The kill runs in its own process namespace, so it cannot reach programs of the host.
    // --mount-proc matters because pkill finds processes through /proc, which would otherwise
    // still list those of the host.
    const QByteArray report = run(QStringLiteral("unshare"),
                                  QStringList { "--pid", "--fork", "--mount-proc", QStringLiteral(SUPPORT_PROBE),
                                                "kill", folder.file(QStringLiteral("inside")) }
                                      + names,
                                  &code);
    QCOMPARE(code, 0);
    // The report has one line per name, in the order given. Signal 9 is the KILL from the
    // parameters, so it shows that the programs were ended by it and did not exit by themselves.
    QCOMPARE(QString::fromUtf8(report).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             (QStringList { "vavodizoviz signal 9", "vavodizoviz2 signal 9", "vavodizoviz.exe signal 9",
                            "tulm-vavodizoviz running" }));
    QCOMPARE(outside.state(), QProcess::Running);
}

// The class uses Q_OBJECT inside a .cpp file, so the code that moc generates for it has to be
// included after this line.
QTEST_MAIN(TestProcsShellExecute)
#include "TestProcsShellExecute.moc"

/*
 * Checks the log writer behind TFilesLogsUtils::New: the exact bytes of an entry, the place of the
 * log, how entries add up, and what is raised when writing is refused. WriteLog takes an
 * exception, a message, or an operation with a message, and appends a stamped entry to a file
 * named after the program in the current folder. The tests read that file back and check the
 * changing stamp apart from the fixed text after it. Failures are brought about by real files,
 * folders, links and pipes standing at the log's name.
 */
#include "SupportTestTools.h"
#include "TestCommon.h"
#include "base/Exception.h"
#include "support/Rezuv13FilesLogsUtils.h"

#include <QDir>
#include <QtTest>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace SupportTest;

namespace {
    // Follows from the name of this test program. Being relative, it means the same file as
    // folder.file(LogName) only until a test changes the current folder.
    const QString LogName = QStringLiteral("TestFilesLogsUtils.log");

    // The stamp of an entry read back as a moment, or an invalid one.
    QDateTime stampOf(const QString& entry)
    {
        const auto match = entryPattern().match(entry);
        if (!match.hasMatch()) {
            return {};
        }
        // The pattern checks digits only, so 99/99/9999 gets this far and comes back as an invalid
        // moment, which the caller has to test for.
        return QDateTime::fromString(match.captured(1) + QLatin1Char(' ') + match.captured(2),
                                     QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    }
} // namespace

// The log has the same name in all these tests; only the separate TestFolder of each keeps their
// entries apart.
class TestFilesLogsUtils : public QObject
{
    Q_OBJECT

private slots:
    void entryLayouts_data();
    void entryLayouts();
    void firstEntryCreatesLaterOnesAppendAcrossRuns();
    void entriesFollowCurrentFolder();
    void unwritableLogIsRaised_data();
    void unwritableLogIsRaised();
    void specialLogNameIsRefused_data();
    void specialLogNameIsRefused();
};

void TestFilesLogsUtils::entryLayouts_data()
{
    // Selects the form of WriteLog: 1 passes an exception, 2 a message, 3 an operation with a
    // message. The operation column stays empty and unused for the first two.
    QTest::addColumn<int>("form");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("tail"); // the bytes after the stamp, line end included

    QTest::newRow("exception") << 1 << ""
                               << "Sem conexão com banco de dados"
                               << QByteArray(" [ -> Sem conexão com banco de dados <- ]\r\n");
    // An empty message still gets its frame, with the blank of each arrow kept, so two blanks
    // stand between them.
    QTest::newRow("exception with empty message") << 1 << ""
                                                  << "" << QByteArray(" [ ->  <- ]\r\n");
    QTest::newRow("text") << 2 << ""
                          << "texto" << QByteArray(" [ -> texto <- ]\r\n");
    QTest::newRow("operation") << 3 << "Insert"
                               << "Não foi possível adicionar o registro"
                               << QByteArray(" [ Insert ] [ -> Não foi possível adicionar o registro <- ]\r\n");
    QTest::newRow("operation with empty message") << 3 << "Execute / Open"
                                                  << "" << QByteArray(" [ Execute / Open ] [ ->  <- ]\r\n");
    // crText joins its pieces with a single carriage return, and that character goes into the log
    // unchanged.
    QTest::newRow("carriage return stays inside")
        << 3 << "Read" << crText({ "Problemas ao acessar a tabela", "x" })
        << QByteArray(" [ Read ] [ -> Problemas ao acessar a tabela\rx <- ]\r\n");
    // A line feed in a message would start a forged entry: every control character but the tool's own
    // line break is written as \xNN, in the operation name too.
    QTest::newRow("forged entry after a line feed")
        << 3 << "Read" << QStringLiteral("x\r\n[ 01/01/2026 - 00:00:00 ] [ -> forjada <- ]")
        << QByteArray(" [ Read ] [ -> x\r\\x0a[ 01/01/2026 - 00:00:00 ] [ -> forjada <- ] <- ]\r\n");
    // The escape is the character's code in hexadecimal with at least two digits: a tab gives
    // \x09, while the line separator U+2028 needs four. The "[2J" after the escape character is
    // ordinary text and stays.
    QTest::newRow("other control characters") << 2 << "" << QString::fromUtf8("a\tb\x1b[2Jc\x7f\u2028d")
                                               << QByteArray(" [ -> a\\x09b\\x1b[2Jc\\x7f\\x2028d <- ]\r\n");
    QTest::newRow("line feed in the operation") << 3 << "Save\nrm -rf ~" << "y"
                                                << QByteArray(" [ Save\\x0arm -rf ~ ] [ -> y <- ]\r\n");
}

void TestFilesLogsUtils::entryLayouts()
{
    QFETCH(int, form);
    QFETCH(QString, operation);
    QFETCH(QString, message);
    QFETCH(QByteArray, tail);

    TestFolder folder;
    auto log = TFilesLogsUtils::New();
    // The stamp has no fractions of a second: an entry written at 12:00:05.900 reads back as
    // 12:00:05.000 and would seem older than a moment taken just before it. One second of slack
    // covers this; the upper bound needs none.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
    // A pointer, because the branches below must assign it and a reference cannot be bound later.
    IFilesLogsUtils* same = nullptr;
    switch (form) {
    case 1: same = &log->WriteLog(Exception(message)); break;
    case 2: same = &log->WriteLog(message); break;
    default: same = &log->WriteLog(operation, message); break;
    }
    const QDateTime after = QDateTime::currentDateTime();
    QCOMPARE(same, log.get());

    const QByteArray content = folder.read(LogName);
    // The size comes first so that a second entry or any extra byte shows up. The stamp takes 2 +
    // 10 + 3 + 8 + 2 = 25 characters, all of them ASCII, so cutting by bytes splits no letter.
    QCOMPARE(content.size(), 25 + tail.size()); // "[ dd/MM/yyyy - HH:mm:ss ]" then the rest
    QCOMPARE(content.mid(25), tail);
    const QDateTime stamp = stampOf(QString::fromUtf8(content.left(25)));
    QVERIFY2(stamp.isValid(), content.constData());
    QVERIFY(stamp >= before && stamp <= after);
}

void TestFilesLogsUtils::firstEntryCreatesLaterOnesAppendAcrossRuns()
{
    TestFolder folder;
    QVERIFY(!QFile::exists(LogName));
    // A new object for each entry: the second knows of the first only through the file, so it must
    // append to it. A standard exception is accepted as well as the program's own Exception.
    TFilesLogsUtils::New()->WriteLog(std::runtime_error("primeira"));
    QCOMPARE(logLines(folder.read(LogName)).size(), 1);
    TFilesLogsUtils::New()->WriteLog(QStringLiteral("Delete"), QStringLiteral("segunda"));
    QList<QByteArray> lines = logLines(folder.read(LogName));
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].endsWith(" [ -> primeira <- ]"));
    QVERIFY(lines[1].endsWith(" [ Delete ] [ -> segunda <- ]"));

    // Separate runs of a program append to what earlier runs left.
    QVERIFY(folder.write(QStringLiteral("SupportProbe.log"), "linha de antes\r\n"));
    for (const char* text : { "run 1", "run 2" }) {
        int code = -1;
        // Each round is a process of its own that inherits the current folder, so its log lands in
        // the test folder and not beside the probe. The line written beforehand must survive both
        // runs.
        run(QStringLiteral(SUPPORT_PROBE), { QStringLiteral("log"), QStringLiteral("Save"), QString::fromLatin1(text) },
            &code);
        QCOMPARE(code, 0);
    }
    lines = logLines(folder.read(QStringLiteral("SupportProbe.log")));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QByteArray("linha de antes"));
    QVERIFY(lines[1].endsWith(" [ Save ] [ -> run 1 <- ]"));
    QVERIFY(lines[2].endsWith(" [ Save ] [ -> run 2 <- ]"));
    QVERIFY(!folder.read(QStringLiteral("SupportProbe.log")).startsWith("\xEF\xBB\xBF"));
}

void TestFilesLogsUtils::entriesFollowCurrentFolder()
{
    TestFolder folder;
    TFilesLogsUtils::New()->WriteLog(QStringLiteral("aqui"));
    QVERIFY(QDir().mkpath(QStringLiteral("depois")));
    QVERIFY(QDir::setCurrent(QStringLiteral("depois")));
    TFilesLogsUtils::New()->WriteLog(QStringLiteral("ali"));

    const QList<QByteArray> first = logLines(folder.read(LogName));
    const QList<QByteArray> second = logLines(folder.read("depois/" + LogName));
    // One entry in each file shows that the second went only to the new folder and left the first
    // log alone.
    QCOMPARE(first.size(), 1);
    QVERIFY(first[0].endsWith("[ -> aqui <- ]"));
    QCOMPARE(second.size(), 1);
    QVERIFY(second[0].endsWith("[ -> ali <- ]"));
}

void TestFilesLogsUtils::unwritableLogIsRaised_data()
{
    QTest::addColumn<bool>("readOnlyFile"); // otherwise a folder stands where the file should be
    QTest::newRow("read-only log file") << true;
    QTest::newRow("folder in its place") << false;
}

void TestFilesLogsUtils::unwritableLogIsRaised()
{
    QFETCH(bool, readOnlyFile);

    TestFolder folder;
    const QString log = folder.file(LogName);
    // Set before the file is protected, so that a failed or skipped test also lifts the
    // protection. A file left immutable could not be deleted with the test folder.
    auto restore = qScopeGuard([&] { undoReadOnly(log); });
    if (readOnlyFile) {
        QVERIFY(folder.write(LogName, "antes\r\n"));
        if (!makeReadOnly(log)) {
            // In CI a case that cannot be set up counts as a failure, so that it does not drop out
            // unnoticed.
            if (mustRun()) {
                QFAIL("cannot make a file read-only here");
            }
            QSKIP("cannot make a file read-only here (neither mode nor immutable attribute stops writes)");
        }
    } else {
        // A folder needs no undoing, and undoReadOnly would leave it without the execute
        // permission needed to enter it.
        restore.dismiss();
        QVERIFY(QDir().mkpath(LogName));
    }

    const QString failure
        = failureOf([] { TFilesLogsUtils::New()->WriteLog(QStringLiteral("Insert"), QStringLiteral("x")); });
    // The message must name the log file, so that the user knows which one to look at.
    QVERIFY2(failure.startsWith(QStringLiteral("Não foi possível gravar no arquivo de log ") + LogName),
             qPrintable(failure));
    QVERIFY(failure.contains(QStringLiteral("Verifique")));
    if (readOnlyFile) {
        // The guard calls this again on leaving, which changes nothing more.
        undoReadOnly(log);
        // The failed write must not have shortened the log or added part of an entry.
        QCOMPARE(folder.read(LogName), QByteArray("antes\r\n"));
    }
}

void TestFilesLogsUtils::specialLogNameIsRefused_data()
{
    // What stands at the log's name; the log is never written through a link or into a pipe or device.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected"); // a piece of the failure
    QTest::newRow("link to a file") << "link" << "link simbólico";
    QTest::newRow("dangling link") << "dangling" << "link simbólico";
    QTest::newRow("link to /dev/zero") << "zero" << "link simbólico";
    // Opening a pipe for writing without waiting fails at once when nobody reads it, so here the
    // open itself is reported. With a reader the open succeeds and only a check of the file's kind
    // can refuse it, hence the other text in the next row.
    QTest::newRow("pipe nobody reads") << "fifo" << "Não foi possível abrir o arquivo";
    QTest::newRow("pipe somebody reads") << "fifo-read" << "não é um arquivo comum";
}

void TestFilesLogsUtils::specialLogNameIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);

    TestFolder folder;
    const QByteArray target = "export EVIL=1\n";
    QVERIFY(folder.write(QStringLiteral("alvo"), target));
    // mkfifo and open take the name as bytes in the file system's encoding, not as a QString.
    const QByteArray log = QFile::encodeName(folder.file(LogName));
    int reader = -1;
    if (kind == QLatin1String("link")) {
        QVERIFY(QFile::link(folder.file(QStringLiteral("alvo")), LogName));
    } else if (kind == QLatin1String("dangling")) {
        // The link leads to a name that does not exist; writing through it would create that file,
        // which the end of the test checks.
        QVERIFY(QFile::link(folder.file(QStringLiteral("nada")), LogName));
    } else if (kind == QLatin1String("zero")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), LogName));
    } else {
        QCOMPARE(::mkfifo(log.constData(), 0600), 0);
        if (kind == QLatin1String("fifo-read")) {
            // A plain open for reading would wait for a writer, and the only one is the WriteLog
            // call further down in this same thread.
            reader = ::open(log.constData(), O_RDONLY | O_NONBLOCK);
            QVERIFY(reader >= 0);
        }
    }
    // Captures the value of reader, so it must come after the branch that may open the pipe.
    auto closeReader = qScopeGuard([reader] {
        if (reader >= 0) {
            ::close(reader);
        }
    });

    // A blocking open would hang here until the test's timeout.
    const QString failure = failureOf([] { TFilesLogsUtils::New()->WriteLog(QStringLiteral("Save"), QStringLiteral("x")); });
    QVERIFY2(failure.startsWith(QStringLiteral("Não foi possível gravar no arquivo de log")), qPrintable(failure));
    QVERIFY2(failure.contains(expected), qPrintable(failure));
    // The link's target must keep its content byte for byte, although the log's name led to it.
    QCOMPARE(folder.read(QStringLiteral("alvo")), target);
    QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("nada"))));
    if (reader >= 0) {
        char byte;
        // Returns 0 when the pipe is empty and no writer holds it. A written byte would give 1,
        // and a writer still holding the pipe open would give -1, since this descriptor does not
        // wait.
        QCOMPARE(::read(reader, &byte, 1), ssize_t(0));
    }
}

QTEST_MAIN(TestFilesLogsUtils)
#include "TestFilesLogsUtils.moc"

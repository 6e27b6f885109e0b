/*
 * Checks AtomicFile's whole-file writes, its copies, and the two-step path in which a temporary is
 * made beside the target, filled, and then committed under the target's name. Every test that
 * touches the disk works in its own TestFolder. Several end by listing that folder, hidden entries
 * included, so a leftover temporary fails them just as wrong content does. Each slot ending in
 * _data fills a table, and Qt Test runs the slot of the same name once per row. Failures are
 * judged by the Portuguese text the user would read.
 */
#include "TestCommon.h"
#include "base/AtomicFile.h"
#include "base/Exception.h"
#include "base/WriteBehind.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

class TestAtomicFile : public QObject
{
    Q_OBJECT

private slots:
    void writeReplacesWhole_data();
    void writeReplacesWhole();
    void failuresKeepTheSystemReason_data();
    void failuresKeepTheSystemReason();
    void copyTakesWhatItIsAskedFor_data();
    void copyTakesWhatItIsAskedFor();
    void copyKeepsLittleUnwritten();
    void commitGivesTheNameOnlyWhenWhole();
    void failedCommitKeepsTheTarget();
    void commitAsNewNeverReplaces_data();
    void commitAsNewNeverReplaces();
    void numberKeepsTheEnding_data();
    void numberKeepsTheEnding();

private:
    // Owner, group and others, as the file's mode holds them (the "user" bits depend on who asks).
    static QFileDevice::Permissions modeOf(const QString& file)
    {
        // Clears only the four "user" bits (0x0f00). A file its owner may read and write, queried
        // by that owner, reports 0x6600 and comes out as 0x6000, which can be compared with the
        // ReadOwner and WriteOwner constants.
        const QFileDevice::Permissions ownerGroupOther(0xf0ff);
        return QFileInfo(file).permissions() & ownerGroupOther;
    }
    static QStringList filesIn(const QString& folder)
    {
        // Temporaries have names starting with a dot, so without QDir::Hidden a forgotten one
        // would go unseen on Unix. Sorting by name keeps the comparison with a fixed list stable.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

void TestAtomicFile::writeReplacesWhole_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("ownerOnly");
    QTest::newRow("new file") << false << false;
    // The old content is 10000 bytes and the new one 4, so a write in place without truncation
    // would leave a tail of the old bytes.
    QTest::newRow("over a longer file") << true << false;
    QTest::newRow("secret over a readable file") << true << true;
}

void TestAtomicFile::writeReplacesWhole()
{
    QFETCH(bool, existing);
    QFETCH(bool, ownerOnly);
    TestFolder folder;
    if (existing) {
        QVERIFY(folder.write("dados.txt", QByteArray(10000, 'v')));
        // The read bit for others is what gives the secret row its meaning: a write that kept the
        // old file's mode would leave it set and fail the check below.
        QVERIFY(QFile::setPermissions(folder.file("dados.txt"),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    }
    AtomicFile::write(folder.file("dados.txt"), "novo",
                      ownerOnly ? AtomicFile::Access::OwnerOnly : AtomicFile::Access::Default);
    QCOMPARE(folder.read("dados.txt"), QByteArray("novo"));
    // For default access the resulting mode is not checked, only the content and the listing.
    if (ownerOnly) {
        QCOMPARE(modeOf(folder.file("dados.txt")), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QCOMPARE(filesIn(folder.path()), QStringList { "dados.txt" });
}

void TestAtomicFile::failuresKeepTheSystemReason_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reason");
    QTest::newRow("write into a missing folder") << "write"
                                                 << "falta/dados.txt"
                                                 << "o arquivo ou a pasta não existe";
    QTest::newRow("copy into a missing folder") << "copy"
                                                << "falta/dados.txt"
                                                << "o arquivo ou a pasta não existe";
    // Here the target's folder exists and the source does not, so the failure can only come from
    // the source side.
    QTest::newRow("copy of a missing file") << "copy missing"
                                            << "dados.txt"
                                            << "não foi encontrado";
    QTest::newRow("temporary in a missing folder") << "temporary"
                                                   << "falta/dados.txt"
                                                   << "Verifique se a pasta existe";
}

void TestAtomicFile::failuresKeepTheSystemReason()
{
    QFETCH(QString, operation);
    QFETCH(QString, target);
    QFETCH(QString, reason);
    TestFolder folder;
    QVERIFY(folder.write("origem.txt", "conteudo"));
    const QString message = failureOf([&] {
        if (operation == "write") {
            AtomicFile::write(folder.file(target), "x");
        } else if (operation == "copy") {
            AtomicFile::copy(folder.file("origem.txt"), folder.file(target));
        } else if (operation == "copy missing") {
            AtomicFile::copy(folder.file("nada.txt"), folder.file(target));
        } else {
            AtomicFile::temporaryBeside(folder.file(target));
        }
    });
    QVERIFY2(message.contains(reason), qPrintable(message));
    // The message must also say where it failed: the target's folder, written with the platform's
    // separators, or the name of the source that is missing.
    QVERIFY2(message.contains(QDir::toNativeSeparators(QFileInfo(folder.file(target)).absolutePath()))
                 || message.contains("nada.txt"),
             qPrintable(message));
    // A failed operation leaves the folder as it was: no temporary, no partial target, and no
    // "falta" folder created on the way.
    QCOMPARE(filesIn(folder.path()), QStringList { "origem.txt" });
}

void TestAtomicFile::copyTakesWhatItIsAskedFor_data()
{
    QTest::addColumn<int>("flags");
    QTest::newRow("bytes only") << int(AtomicFile::BytesOnly);
    QTest::newRow("permissions") << int(AtomicFile::SourcePermissions);
    QTest::newRow("permissions and time") << int(AtomicFile::SourcePermissions | AtomicFile::SourceTime);
}

void TestAtomicFile::copyTakesWhatItIsAskedFor()
{
    QFETCH(int, flags);
    TestFolder folder;
    // More than a few chunks, and not a whole number of them.
    QByteArray bytes;
    // Rising numbers make every stretch of the content different, so a chunk lost, repeated or out
    // of place changes the bytes. A constant fill would hide a swap of two chunks.
    for (int i = 0; bytes.size() < 3 * 1024 * 1024 + 4321; ++i) {
        bytes += QByteArray::number(i) + ';';
    }
    QVERIFY(folder.write("origem.bin", bytes));
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner;
    QVERIFY(QFile::setPermissions(folder.file("origem.bin"), readOnly));
    // Thirty days back is far from the time a fresh copy gets, so the two cannot be confused. It
    // is set after the content is written, since writing would renew the modification time.
    const QDateTime old = QDateTime::currentDateTime().addDays(-30);
    {
        QFile source(folder.file("origem.bin"));
        // Opened for reading only, because the mode just set gives no one write access.
        QVERIFY(source.open(QIODevice::ReadOnly));
        QVERIFY(source.setFileTime(old, QFileDevice::FileModificationTime));
    }
    // The target already exists with other content, so the copy also has to replace it.
    QVERIFY(folder.write("copia.bin", "velho"));

    QList<QPair<qint64, qint64>> calls;
    AtomicFile::copy(folder.file("origem.bin"), folder.file("copia.bin"), flags,
                     [&calls](qint64 done, qint64 total) { calls.append({ done, total }); });

    QCOMPARE(folder.read("copia.bin"), bytes);
    // Called back after each chunk, the last one included, rising to the whole size.
    const qint64 size = bytes.size();
    // Just over 3 MiB in chunks of 1 MiB gives three full chunks and one remainder of about 4 KiB,
    // hence four calls.
    QCOMPARE(calls.size(), 4);
    QCOMPARE(calls.last(), qMakePair(size, size));
    for (int i = 1; i < calls.size(); ++i) {
        QVERIFY(calls[i - 1].first < calls[i].first);
        QCOMPARE(calls[i].second, size);
    }
    const QFileInfo copy(folder.file("copia.bin"));
    // The equality works both ways: with the flag the source's mode must arrive, and without it
    // the copy must not have that mode. The next line does the same for the time, with a tolerance
    // below two seconds for file systems that store times coarsely.
    QCOMPARE(modeOf(copy.filePath()) == readOnly, bool(flags & AtomicFile::SourcePermissions));
    QCOMPARE(qAbs(copy.lastModified().secsTo(old)) < 2, bool(flags & AtomicFile::SourceTime));
    QCOMPARE(filesIn(folder.path()), (QStringList { "copia.bin", "origem.bin" }));
}

void TestAtomicFile::copyKeepsLittleUnwritten()
{
    TestFolder folder;
    // Far more than the bytes a copy may leave in flight.
    QVERIFY(folder.write("origem.bin", QByteArray(80 * 1024 * 1024, 'v')));
    UnwrittenBytes unwritten;
    // The callback runs between chunks, which is where the backlog can be sampled while the copy
    // is under way. It watches the folder because it is not told the name of the file being
    // written.
    AtomicFile::copy(folder.file("origem.bin"), folder.file("copia.bin"), AtomicFile::BytesOnly,
                     [&](qint64, qint64) { unwritten.watch(folder.path()); });
    // With nothing measured, the limit below would hold trivially, so the test is skipped instead
    // of passing.
    if (!unwritten.found()) {
        QSKIP("the system cannot tell how much of a file is not yet on the disk");
    }
    // The final flush then has little left: at most the bytes in flight and one chunk.
    QVERIFY2(unwritten.largest() <= WriteBehind::InFlightBytes + 1024 * 1024,
             qPrintable(QString::number(unwritten.largest())));
    QCOMPARE(QFileInfo(folder.file("copia.bin")).size(), 80 * 1024 * 1024);
}

void TestAtomicFile::commitGivesTheNameOnlyWhenWhole()
{
    TestFolder folder;
    QVERIFY(folder.write("banco.sqlite", "antigo"));
    const QString temporary = AtomicFile::temporaryBeside(folder.file("banco.sqlite"));
    // Hidden, in the target's own folder (a rename never crosses file systems), and empty.
    QCOMPARE(QFileInfo(temporary).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
    QVERIFY2(QFileInfo(temporary).fileName().startsWith(".banco.sqlite."), qPrintable(temporary));
    QCOMPARE(QFileInfo(temporary).size(), 0);
    QCOMPARE(folder.read("banco.sqlite"), QByteArray("antigo"));

    QFile file(temporary);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("novo");
    // Closed before the commit: QFile buffers its writes, so until then "novo" might not be in the
    // file that gets renamed.
    file.close();
    AtomicFile::commit(temporary, folder.file("banco.sqlite"));
    QCOMPARE(folder.read("banco.sqlite"), QByteArray("novo"));
    QCOMPARE(filesIn(folder.path()), QStringList { "banco.sqlite" });
}

void TestAtomicFile::failedCommitKeepsTheTarget()
{
    TestFolder folder;
    // A folder full of files cannot be replaced by a file.
    QVERIFY(folder.write("alvo/dentro.txt", "fica"));
    // The temporary lies next to "alvo", not inside it, so the listing of the outer folder below
    // would show it.
    const QString temporary = AtomicFile::temporaryBeside(folder.file("alvo"));
    const QString message = failureOf([&] { AtomicFile::commit(temporary, folder.file("alvo")); });
    QVERIFY2(message.contains(QDir::toNativeSeparators(folder.file("alvo"))), qPrintable(message));
    QVERIFY2(message.contains("é uma pasta, não um arquivo"), qPrintable(message));
    // The test never deletes the temporary itself, so this listing holds only if the failed commit
    // removed it.
    QCOMPARE(filesIn(folder.path()), QStringList { "alvo" });
    QCOMPARE(folder.read("alvo/dentro.txt"), QByteArray("fica"));
}

void TestAtomicFile::commitAsNewNeverReplaces_data()
{
    QTest::addColumn<QString>("present"); // what already has the target's name
    QTest::newRow("free name") << "";
    QTest::newRow("taken by a file") << "file";
    QTest::newRow("taken by an empty file") << "empty";
    QTest::newRow("taken by a folder") << "folder";
}

void TestAtomicFile::commitAsNewNeverReplaces()
{
    QFETCH(QString, present);
    TestFolder folder;
    if (present == "file") {
        QVERIFY(folder.write("copia.sqlite", "guardada"));
    } else if (present == "empty") {
        // An empty file counts as taken too; a check on size instead of existence would overwrite
        // it.
        QVERIFY(folder.write("copia.sqlite", ""));
    } else if (present == "folder") {
        QVERIFY(folder.write("copia.sqlite/dentro.txt", "fica"));
    }
    const QString temporary = AtomicFile::temporaryBeside(folder.file("copia.sqlite"));
    QFile file(temporary);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("nova");
    file.close();

    // The returned path is the name really given, which may differ from the one asked for, so a
    // caller has to go on with this value.
    const QString named = AtomicFile::commitAsNew(temporary, folder.file("copia.sqlite"));
    QVERIFY(!QFile::exists(temporary));
    if (present.isEmpty()) {
        QCOMPARE(named, folder.file("copia.sqlite"));
        QCOMPARE(folder.read("copia.sqlite"), QByteArray("nova"));
        QCOMPARE(filesIn(folder.path()), QStringList { "copia.sqlite" });
        return;
    }
    // The taken name keeps what it had; the new content takes the next free name.
    QCOMPARE(named, folder.file("copia-2.sqlite"));
    QCOMPARE(folder.read("copia-2.sqlite"), QByteArray("nova"));
    if (present == "folder") {
        QCOMPARE(folder.read("copia.sqlite/dentro.txt"), QByteArray("fica"));
    } else {
        // A null QByteArray equals an empty one, so the empty file's row passes when nothing was
        // written into it.
        QCOMPARE(folder.read("copia.sqlite"), present == "file" ? QByteArray("guardada") : QByteArray());
    }
}

void TestAtomicFile::numberKeepsTheEnding_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("numbered");
    QTest::newRow("first keeps the name") << "backup/010220261230-backup.sqlite" << 1
                                          << "backup/010220261230-backup.sqlite";
    // The counter goes before the first hyphen of the file name, not the last: in the next row
    // "-antes-nova-eleicao" stays in one piece after the 3.
    QTest::newRow("import safety copy") << "backup/010220261230-backup.sqlite" << 2
                                        << "backup/010220261230-2-backup.sqlite";
    QTest::newRow("Nova Eleição safety copy") << "backup/010220261230-antes-nova-eleicao.sqlite" << 3
                                               << "backup/010220261230-3-antes-nova-eleicao.sqlite";
    // Hyphens in the folder part do not count. With none in the file name, the counter goes before
    // the extension, or at the very end when there is no extension, as in the row below.
    QTest::newRow("hyphen in the folder only") << "minha-pasta/copia.sqlite" << 2 << "minha-pasta/copia-2.sqlite";
    QTest::newRow("no extension") << "pasta/copia" << 12 << "pasta/copia-12";
}

// The import question promises a file ending in "-backup.sqlite": the counter goes before that ending.
void TestAtomicFile::numberKeepsTheEnding()
{
    QFETCH(QString, target);
    QFETCH(int, number);
    QFETCH(QString, numbered);
    QCOMPARE(AtomicFile::numberedName(target, number), numbered);
}

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "TestAtomicFile.moc"

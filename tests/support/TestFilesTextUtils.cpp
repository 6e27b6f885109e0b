/*
 * Checks the record files that TFilesTextUtils writes and reads, with plain and encrypted fields,
 * and its helpers for splitting lines, finding registers and formatting names. The file cases
 * build a TestFolder first, work in it under relative names, and compare the exact bytes or the
 * text read back. A ModalAnswerer stands by where a message box matters, since a modal box holds
 * up the call until something answers it. The encryption key and the formatted text outlive a
 * single object, so a case that depends on either sets it itself. TFilesEDCrypt supplies the
 * expected text where no fixed vector is given.
 */
#include "TestCommon.h"
#include "base/Exception.h"
#include "support/Rezuv13FilesEDCrypt.h"
#include "support/Rezuv13FilesTextUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <sys/stat.h>

// Qt Test pairs a slot with the one of the same name ending in _data: the _data slot fills a
// table, and the test then runs once per row. Renaming one without the other breaks the pair.
class TestFilesTextUtils : public QObject
{
    Q_OBJECT

private slots:
    void addRecordWritesOneLine();
    void addRecordJoinsExistingLines();
    void addRecordEncryptedMatchesOpenssl();
    void addTitledRecord();
    void addRecordIntoMissingFolderFails();
    void addRecordOverWhatCannotBeReadKeepsTheReason_data();
    void addRecordOverWhatCannotBeReadKeepsTheReason();
    void newWithoutKeyKeepsKey();
    void readFileAfterTitle();
    void readFileStopsAtLineWithoutField();
    void readFileTrimsAndJoinsLines();
    void readFileMissingFileIsEmptyAndSilent();
    void readFileUndecryptableNeverFails_data();
    void readFileUndecryptableNeverFails();
    void splitFields_data();
    void splitFields();
    void getRegister_data();
    void getRegister();
    void getRegisterMissingFileFails();
    void formatName_data();
    void formatName();
    void formatIdentifier_data();
    void formatIdentifier();
    void removeLineBreaksAndLerTextoApos();
};

namespace {
    // Compared with the end of the box's text, which leaves the part before it free to name the
    // line that failed.
    const QString ProcessingError = QStringLiteral("Erro ao processar o arquivo!");
} // namespace

// The second call has to take the line end off before it appends: "A|\r\n" becomes "A|B|\r\n", not
// two lines. Chaining works because AddRecord returns an object to call again.
void TestFilesTextUtils::addRecordWritesOneLine()
{
    TestFolder folder;
    ModalAnswerer answerer;
    auto utils = TFilesTextUtils::New(QStringLiteral("dados.txt"), QString());
    utils->AddRecord(QStringLiteral("A"), false, QLatin1Char('|'))
        .AddRecord(QStringLiteral("B"), false, QLatin1Char('|'));
    QCOMPARE(folder.read(QStringLiteral("dados.txt")), QByteArray("A|B|\r\n"));

    // The arguments are the position counted from 0, whether to keep a title, whether to decrypt,
    // and the separator.
    QCOMPARE(utils->ReadFile(0, true, false, QLatin1Char('|')), QStringLiteral("A"));
    QCOMPARE(utils->ReadFile(1, true), QStringLiteral("B"));
    // The flag of ReadFileSep asks for decryption, not for the title, so false fits this plain
    // file.
    QCOMPARE(utils->ReadFileSep(1, false), QStringLiteral("B"));
    // The separator after the last record leaves one empty field, so position 2 exists.
    QCOMPARE(utils->ReadFile(2, true), QString());
    QVERIFY(answerer.unexpected().isEmpty());
}

void TestFilesTextUtils::addRecordJoinsExistingLines()
{
    TestFolder folder;
    // Covers a bare LF, a CR LF and a last line with no line end at all. The breaks disappear, and
    // the new separator ';' follows just the new record while the old '|' stay as they were.
    QVERIFY(folder.write(QStringLiteral("dados.txt"), "A|\nB|\r\nC|"));
    TFilesTextUtils::New(QStringLiteral("dados.txt"), QString())
        ->AddRecord(QStringLiteral("D"), false, QLatin1Char(';'));
    QCOMPARE(folder.read(QStringLiteral("dados.txt")), QByteArray("A|B|C|D;\r\n"));
}

void TestFilesTextUtils::addRecordEncryptedMatchesOpenssl()
{
    TestFolder folder;
    ModalAnswerer answerer;
    const QString record = QStringLiteral("localhost|eleicao|root|senha|MariaDB-10|libmysql_64.dll|3306");
    auto utils = TFilesTextUtils::New(QStringLiteral("conexao.config"), QStringLiteral("chave secreta"));
    // The separator is written in plain text after the encrypted record. That is why the record
    // may hold six '|' of its own and still come back whole as position 0 below.
    utils->AddRecord(record, true, QLatin1Char('|'));
    // Vector from the openssl command line, see TestFilesEDCrypt.
    QCOMPARE(folder.read(QStringLiteral("conexao.config")),
             QByteArray("EnLHO8fcIdc5yC8V4FbUGxXkaBechPq1JWcbLNdXIhPLXUItuj6NGe51+VuOdOUvgtmM3PG6U+zaOM+8|\r\n"));

    // A second encrypted record must leave the first one readable, so both positions are read
    // after it.
    utils->AddRecord(QStringLiteral("segundo"), true, QLatin1Char('|'));
    QCOMPARE(utils->ReadFile(0, true, true, QLatin1Char('|')), record);
    QCOMPARE(utils->ReadFileSep(1, true), QStringLiteral("segundo"));
    QVERIFY(answerer.unexpected().isEmpty());
}

void TestFilesTextUtils::addTitledRecord()
{
    TestFolder folder;
    auto utils = TFilesTextUtils::New(QStringLiteral("t.txt"), QStringLiteral("k"));
    utils->AddTitledRecord(QStringLiteral("Host"), QStringLiteral("servidor"), false, QLatin1Char('|'));
    // With encryption on, the title is left out: the expected bytes hold the encrypted "x" and no
    // "Senha:". The plain record before it keeps its "Host:".
    utils->AddTitledRecord(QStringLiteral("Senha"), QStringLiteral("x"), true, QLatin1Char('|'));
    // The comparison relies on the same key and text giving the same bytes at every call. With a
    // random part in the result, the expected value could not be computed separately like this.
    const QByteArray encrypted = TFilesEDCrypt::New(QStringLiteral("k"))->EncryptText(QStringLiteral("x")).toLatin1();
    QCOMPARE(folder.read(QStringLiteral("t.txt")), "Host:servidor|" + encrypted + "|\r\n");
}

void TestFilesTextUtils::addRecordIntoMissingFolderFails()
{
    TestFolder folder;
    auto utils = TFilesTextUtils::New(QStringLiteral("falta/dados.txt"), QString());
    // Caught by hand because the message has to be examined too, not just the type of the
    // exception.
    try {
        utils->AddRecord(QStringLiteral("A"), false, QLatin1Char('|'));
        QFAIL("AddRecord into a missing folder did not fail");
    } catch (const Exception& e) {
        QVERIFY2(e.message().contains(QStringLiteral("falta/dados.txt")), qPrintable(e.message()));
        // The system's reason in the user's words, so that the user knows what to fix.
        QVERIFY2(e.message().contains(QStringLiteral("o arquivo ou a pasta não existe")), qPrintable(e.message()));
    }
    // The failed call must not have created the folder as a side effect.
    QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("falta"))));
}

void TestFilesTextUtils::addRecordOverWhatCannotBeReadKeepsTheReason_data()
{
    // What stands at the name instead of a record file, and the reason the user must read.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // Qt Test turns a plain literal in a row into a QString read as UTF-8, so the accents reach
    // the comparison intact.
    QTest::newRow("folder") << "folder" << "não é um arquivo comum";
    QTest::newRow("pipe") << "fifo" << "não é um arquivo comum";
    QTest::newRow("above 1 MB") << "large" << "grande demais";
}

void TestFilesTextUtils::addRecordOverWhatCannotBeReadKeepsTheReason()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    TestFolder folder;
    const QString name = QStringLiteral("dados.txt");
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(name));
    } else if (kind == QLatin1String("fifo")) {
        // Opening a pipe for reading normally waits until some process opens it for writing, and
        // here none does. The call must therefore find out what stands at the name before it waits
        // on it.
        QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    } else {
        // One byte over the limit, 1048577 bytes, is the smallest size that has to be refused.
        QVERIFY(folder.write(name, QByteArray(1024 * 1024 + 1, 'a')));
    }
    // A blocking open would hang here until the test's timeout.
    const QString failure
        = failureOf([&] { TFilesTextUtils::New(name, QString())->AddRecord(QStringLiteral("A"), false, QLatin1Char('|')); });
    // Adding a record starts with reading the old content, so the failure must speak of reading
    // and name the file as the caller gave it.
    QVERIFY2(failure.startsWith(QStringLiteral("Não foi possível ler o arquivo dados.txt")), qPrintable(failure));
    QVERIFY2(failure.contains(reason), qPrintable(failure));
    // The old content must survive the refusal. Had the record been written without the text that
    // could not be read, the size would have shrunk to a few bytes.
    if (kind == QLatin1String("large")) {
        QCOMPARE(QFileInfo(name).size(), qint64(1024 * 1024 + 1));
    }
}

// The key is shared between objects: the first New sets it, its result is dropped, and the New
// without a key still encrypts with "guardada". Elsewhere, cases that leave the key out read or
// write plain fields, so a key left by an earlier test does not matter to them.
void TestFilesTextUtils::newWithoutKeyKeepsKey()
{
    TestFolder folder;
    TFilesTextUtils::New(QStringLiteral("a.txt"), QStringLiteral("guardada"));
    TFilesTextUtils::New(QStringLiteral("b.txt"))->AddRecord(QStringLiteral("texto"), true, QLatin1Char('|'));
    const QByteArray expected
        = TFilesEDCrypt::New(QStringLiteral("guardada"))->EncryptText(QStringLiteral("texto")).toLatin1() + "|\r\n";
    QCOMPARE(folder.read(QStringLiteral("b.txt")), expected);
    // Naming a file in New does not create it.
    QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("a.txt"))));
}

void TestFilesTextUtils::readFileAfterTitle()
{
    TestFolder folder;
    ModalAnswerer answerer;
    // The first colon ends the title, so position 0 gives "um" without "Conexao". The colon in
    // "dois:tres" is data and stays, and passing true as the second argument returns the title
    // with its field.
    QVERIFY(folder.write(QStringLiteral("t.txt"), "Conexao:um|dois:tres|quatro|\r\n"));
    auto utils = TFilesTextUtils::New(QStringLiteral("t.txt"));
    QCOMPARE(utils->ReadFile(0), QStringLiteral("um"));
    QCOMPARE(utils->ReadFile(1), QStringLiteral("dois:tres"));
    QCOMPARE(utils->ReadFile(0, true), QStringLiteral("Conexao:um"));
    QVERIFY(answerer.unexpected().isEmpty());
}

void TestFilesTextUtils::readFileStopsAtLineWithoutField()
{
    TestFolder folder;
    QVERIFY(folder.write(QStringLiteral("t.txt"), "A|B|\r\n\r\nC|D|\r\n"));
    auto utils = TFilesTextUtils::New(QStringLiteral("t.txt"));

    ModalAnswerer answerer;
    // The answer has to be prepared before the call, because ReadFile does not return while its
    // box is open.
    answerer.press(QMessageBox::Ok);
    QCOMPARE(utils->ReadFile(1, true), QStringLiteral("B"));
    QCOMPARE(answerer.seen().size(), 1);
    const SeenBox box = answerer.seen().first();
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QVERIFY2(box.text.endsWith(ProcessingError), qPrintable(box.text));
    QVERIFY2(box.text.contains(QStringLiteral("linha 2")), qPrintable(box.text));
    QVERIFY(answerer.unexpected().isEmpty());

    // A position past every line's fields: the box once more, nothing collected.
    answerer.clear();
    answerer.press(QMessageBox::Ok);
    QCOMPARE(utils->ReadFileSep(5, false), QString());
    QCOMPARE(answerer.seen().size(), 1);
    QVERIFY(answerer.unexpected().isEmpty());
}

void TestFilesTextUtils::readFileTrimsAndJoinsLines()
{
    TestFolder folder;
    ModalAnswerer answerer;
    // Mixes CR LF, LF and no line end to show that the result is joined by CR LF whatever the file
    // uses.
    QVERIFY(folder.write(QStringLiteral("t.txt"), "\t a |x|\r\nb|y|\nc|z \x01"));
    auto utils = TFilesTextUtils::New(QStringLiteral("t.txt"));
    // Fields of every line, joined by CR LF; blanks and control characters go from the two ends only.
    QCOMPARE(utils->ReadFile(0, true), QStringLiteral("a \r\nb\r\nc"));
    // The last field is "z \x01": the control character goes, and then the blank before it, which
    // leaves "z". The blank after "a" in the read above stays because it is not at an end of the
    // joined text.
    QCOMPARE(utils->ReadFile(1, true), QStringLiteral("x\r\ny\r\nz"));
    QVERIFY(answerer.unexpected().isEmpty());
}

void TestFilesTextUtils::readFileMissingFileIsEmptyAndSilent()
{
    TestFolder folder;
    ModalAnswerer answerer;
    auto utils = TFilesTextUtils::New(QStringLiteral("nada.txt"));
    QCOMPARE(utils->ReadFile(0, true, true), QString());
    QCOMPARE(utils->ReadFileSep(0, false), QString());
    // Runs the event loop for a moment, so that a box opened by a delayed call would also be
    // noticed.
    QTest::qWait(50);
    QVERIFY(answerer.seen().isEmpty());
    QVERIFY(answerer.unexpected().isEmpty());
    QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("nada.txt"))));
}

void TestFilesTextUtils::readFileUndecryptableNeverFails_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("field"); // the text the read decrypts: the field and its line end

    // The record of addRecordEncryptedMatchesOpenssl, read with another key.
    const char* const sealed = "EnLHO8fcIdc5yC8V4FbUGxXkaBechPq1JWcbLNdXIhPLXUItuj6NGe51+VuOdOUvgtmM3PG6U+zaOM+8";
    // Each row has a single field, and its expected text carries the CR LF because the line end
    // goes into the decryption along with the field.
    QTest::newRow("wrong key") << QByteArray(sealed) + "|\r\n"
                               << "outra chave" << QString::fromLatin1(sealed) + QStringLiteral("\r\n");
    QTest::newRow("not Base64") << QByteArray("não é base64 ***|\r\n") << "k" << QStringLiteral("não é base64 ***\r\n");
    QTest::newRow("short field") << QByteArray("abc|\r\n") << "k" << QStringLiteral("abc\r\n");
}

void TestFilesTextUtils::readFileUndecryptableNeverFails()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QString, field);
    TestFolder folder;
    ModalAnswerer answerer;
    QVERIFY(folder.write(QStringLiteral("t.txt"), content));
    auto utils = TFilesTextUtils::New(QStringLiteral("t.txt"), key);
    const QString plain = utils->ReadFile(0, true, true);
    // Other bytes, never a failure: the field's own decryption with this key, nothing shown or logged.
    QCOMPARE(plain, TFilesEDCrypt::New(key)->DecryptText(field));
    // Matters for the wrong key row: the record must not come out under another key.
    QVERIFY(plain != QStringLiteral("localhost|eleicao|root|senha|MariaDB-10|libmysql_64.dll|3306"));
    QCOMPARE(utils->ReadFileSep(0, true), plain);
    QTest::qWait(50);
    QVERIFY(answerer.seen().isEmpty());
    QVERIFY(answerer.unexpected().isEmpty());
    // The test folder is where relative names end up, so a log written beside the data would show
    // here as a second file.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList { QStringLiteral("t.txt") });
}

void TestFilesTextUtils::splitFields_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("fields");
    // Zero fields, not one empty field. This is what makes an empty line in a record file a line
    // without the wanted position.
    QTest::newRow("empty line has no fields") << QString() << QStringList();
    // A separator at the end opens one more field: two separators give three fields.
    QTest::newRow("trailing separator") << QStringLiteral("a|b|") << QStringList { "a", "b", "" };
    QTest::newRow("no separator") << QStringLiteral("a") << QStringList { "a" };
    QTest::newRow("leading and doubled separators") << QStringLiteral("|a||b") << QStringList { "", "a", "", "b" };
    QTest::newRow("only a separator") << QStringLiteral("|") << QStringList { "", "" };
    QTest::newRow("blanks are kept") << QStringLiteral(" a | b ") << QStringList { " a ", " b " };
    // A quote counts as quoting when it opens the field; compare the plain field a"b below, where
    // it is ordinary text. The separator right after the closing quote ends that field and adds no
    // empty one.
    QTest::newRow("quoted field keeps separator") << QStringLiteral("\"x|y\"|z") << QStringList { "x|y", "z" };
    QTest::newRow("doubled quote inside") << QStringLiteral("\"a\"\"b\"|c") << QStringList { "a\"b", "c" };
    // The closing quote ends the field by itself, so "y" begins a new field although no separator
    // stands between them.
    QTest::newRow("text after closing quote is a field") << QStringLiteral("\"x\"y|z") << QStringList { "x", "y", "z" };
    QTest::newRow("unterminated quote runs to the end") << QStringLiteral("a|\"b|c") << QStringList { "a", "b|c" };
    QTest::newRow("quote inside a plain field") << QStringLiteral("a\"b|c") << QStringList { "a\"b", "c" };
    QTest::newRow("quoted then end separator") << QStringLiteral("\"a\"|") << QStringList { "a", "" };
}

void TestFilesTextUtils::splitFields()
{
    QFETCH(QString, line);
    QFETCH(QStringList, fields);
    // Called on the class: splitting needs neither an object nor a file.
    QCOMPARE(TFilesTextUtils::SplitFields(line, QLatin1Char('|')), fields);
}

void TestFilesTextUtils::getRegister_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("separator");
    // Null and empty differ here. A null QString says that the call must fail, while an empty
    // literal is a real result, as in the row for position 0 without a separator.
    QTest::addColumn<QString>("expected"); // null: "Registro não encontrado"
    QTest::newRow("third of three") << QByteArray("a|b|c|") << 2 << QStringLiteral("|") << QStringLiteral("c");
    QTest::newRow("first") << QByteArray("a|b|c|") << 0 << QStringLiteral("|") << QStringLiteral("a");
    // A register has to be closed by a separator: "b" is not followed by one, so position 1 is not
    // found.
    QTest::newRow("past the last separator") << QByteArray("a|b") << 1 << QStringLiteral("|") << QString();
    // Unlike SplitFields, the lookup sees no empty entry after the last separator: three
    // separators give positions 0 to 2.
    QTest::newRow("one past the end") << QByteArray("a|b|c|") << 3 << QStringLiteral("|") << QString();
    QTest::newRow("no separator at position 0") << QByteArray("abc") << 0 << QStringLiteral("|") << QStringLiteral("");
    QTest::newRow("no separator at position 1") << QByteArray("abc") << 1 << QStringLiteral("|") << QString();
    QTest::newRow("two-character separator")
        << QByteArray("a;;b;;c;;") << 1 << QStringLiteral(";;") << QStringLiteral("b");
    QTest::newRow("whole file, line breaks kept")
        << QByteArray("a|b\r\nc|") << 1 << QStringLiteral("|") << QStringLiteral("b\r\nc");
}

void TestFilesTextUtils::getRegister()
{
    QFETCH(QByteArray, content);
    QFETCH(int, position);
    QFETCH(QString, separator);
    QFETCH(QString, expected);

    TestFolder folder;
    QVERIFY(folder.write(QStringLiteral("reg.txt"), content));
    // The object is made for a file that does not exist, which shows that GetRegister reads the
    // file named in its own argument.
    auto utils = TFilesTextUtils::New(QStringLiteral("outro.txt"));
    // Must test for null: isEmpty would also send the row that expects empty text into the branch
    // that waits for an exception.
    if (expected.isNull()) {
        try {
            utils->GetRegister(QStringLiteral("reg.txt"), position, separator);
            QFAIL("GetRegister did not fail");
        } catch (const Exception& e) {
            QCOMPARE(e.message(), QStringLiteral("Registro não encontrado"));
        }
    } else {
        QCOMPARE(utils->GetRegister(QStringLiteral("reg.txt"), position, separator), expected);
    }
}

void TestFilesTextUtils::getRegisterMissingFileFails()
{
    TestFolder folder;
    // A missing file is an error here, whereas ReadFile answers it with empty text.
    QVERIFY_THROWS_EXCEPTION(Exception, TFilesTextUtils::New(QString())->GetRegister(QStringLiteral("nada.txt"), 0));
}

void TestFilesTextUtils::formatName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("particles das and e") << QStringLiteral("MARIA DAS DORES E SILVA")
                                         << QStringLiteral("Maria das Dores e Silva");
    QTest::newRow("da de do dos") << QStringLiteral("ana da costa de lima do vale dos reis")
                                  << QStringLiteral("Ana da Costa de Lima do Vale dos Reis");
    // A particle is lowered when blanks stand on both sides of it, so "DE" at the start is treated
    // as an ordinary word and becomes "De".
    QTest::newRow("particle at the start has no space before it")
        << QStringLiteral("DE SOUZA") << QStringLiteral("De Souza");
    QTest::newRow("accented letters lowered, not raised")
        << QStringLiteral("ÉRICA JOÃO ÂNGELA") << QStringLiteral("érica João ângela");
    // The first " E " uses up the blank that the second would need before it, so the second stays
    // raised.
    QTest::newRow("adjacent particles share a space") << QStringLiteral("A E E B") << QStringLiteral("A e E B");
    QTest::newRow("empty") << QString() << QString();
}

void TestFilesTextUtils::formatName()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    auto utils = TFilesTextUtils::New(QStringLiteral("x.txt"));
    QCOMPARE(utils->FormatName(text).GetText(), expected);
    // The result text is shared by every object.
    QCOMPARE(TFilesTextUtils::New(QStringLiteral("y.txt"))->GetText(), expected);
}

void TestFilesTextUtils::formatIdentifier_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Same rules as for names, with underscores counted as blanks and the blanks then dropped:
    // "Nome do Aluno" gives "NomedoAluno", so the particle stays in small letters.
    QTest::newRow("do in the middle") << QStringLiteral("NOME_DO_ALUNO") << QStringLiteral("NomedoAluno");
    QTest::newRow("spaces and underscores") << QStringLiteral("data da_votacao") << QStringLiteral("DatadaVotacao");
    QTest::newRow("leading underscore") << QStringLiteral("_id") << QStringLiteral("Id");
}

void TestFilesTextUtils::formatIdentifier()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(TFilesTextUtils::New(QStringLiteral("x.txt"))->FormatIdentifier(text).GetText(), expected);
}

void TestFilesTextUtils::removeLineBreaksAndLerTextoApos()
{
    TFilesTextUtils utils;
    // Just the pair CR LF is removed. The lone LF after "b" stays, and of "\r\r\n" the first CR
    // stays because it is not part of the pair.
    QCOMPARE(utils.RemoveLineBreaks(QStringLiteral("a\r\nb\nc\r\r\n")).GetText(), QStringLiteral("ab\nc\r"));
    // The text is cut after the first separator, so later colons belong to the result. Nothing
    // after the separator and no separator at all both give empty text.
    QCOMPARE(utils.LerTextoApos(QStringLiteral("Host:a:b"), QLatin1Char(':')), QStringLiteral("a:b"));
    QCOMPARE(utils.LerTextoApos(QStringLiteral("Host:"), QLatin1Char(':')), QString());
    QCOMPARE(utils.LerTextoApos(QStringLiteral("sem"), QLatin1Char(':')), QString());
}

// The class is declared in a .cpp file, so the moc output has to be included at the end for its
// Q_OBJECT code to be built.
QTEST_MAIN(TestFilesTextUtils)
#include "TestFilesTextUtils.moc"

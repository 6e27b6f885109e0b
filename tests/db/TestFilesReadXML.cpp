/*
 * Checks TFilesReadXml against real files: settings go through CreateRoot, AddNode, AddElement and
 * Save to disk, where they are compared byte for byte and read back through new objects. Each test
 * makes its own TestFolder, in which the relative settings and log names resolve, so no file
 * carries over from one test to the next. The remembered file name does carry over, because it is
 * shared by all TFilesReadXml objects; the test that needs it unset therefore has to run first.
 * Failures are turned into text by failureOf and compared with the message shown to the user, and
 * for guarded operations with the log as well.
 */
#include "TestCommon.h"
#include "base/Exception.h"
#include "db/Rezuv13FilesReadXML.h"
#include "support/rezuv13messageresourcesstr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <functional>
#include <sys/stat.h>

namespace {
    // The test program's own settings file and log, named after its executable.
    const QString SettingsFile = QStringLiteral("config/TestFilesReadXML.config");
    // The log appears only once a guarded operation fails, so several tests take its absence as
    // proof that nothing was reported.
    const QString LogFile = QStringLiteral("TestFilesReadXML.log");

    // The order counts three times over: values are paired with these names by index, the lines of
    // ServerSettings follow it, and Password must stay at index 3, where tests change or delete it
    // by position.
    const QStringList ElementNames = { QStringLiteral("Host"),     QStringLiteral("DataBase"), QStringLiteral("User"),
                                       QStringLiteral("Password"), QStringLiteral("Protocol"), QStringLiteral("Port"),
                                       QStringLiteral("LibPath") };

    // The writer's calling order of the settings dialog.
    void writeSettings(const QStringList& values)
    {
        auto xml = TFilesReadXml::New();
        // The group has to exist before the loop below, because AddElement puts its element into
        // the last group added and writes nothing for an element that has no group.
        xml->CreateRoot(QStringLiteral("ConnectionString")).AddNode(QStringLiteral("Connection"));
        // The loop runs over the names, so the list passed in must hold at least as many values; a
        // shorter one would make at() go out of range.
        for (int i = 0; i < ElementNames.size(); ++i) {
            xml->AddElement(ElementNames.at(i), values.at(i));
        }
        // Up to here the document exists only in memory; Save is the step that touches the disk,
        // and the one that fails when the folder is missing or a link stands at the name.
        xml->Save();
    }

    // A new object for each call means the value comes from the file and not from the document
    // that was just written. It also has no earlier value to keep, so a name the group lacks gives
    // an empty string.
    QString readSetting(const QString& name)
    {
        return TFilesReadXml::New()->ReadElement(QStringLiteral("Connection"), name).GetElement();
    }

    // Builds only the tail of a log line, from the bracket before the operation name to the line
    // end, so it has to be matched with endsWith. For "Save" and "x" it gives "] [ Save ] [ -> x
    // <- ]" and CR LF.
    QString logLine(const QString& operation, const QString& message)
    {
        return QStringLiteral("] [ ") + operation + QStringLiteral(" ] [ -> ") + message + QStringLiteral(" <- ]\r\n");
    }

    // Gives the permission bits of a file, or -1 when it cannot be examined, a value that no real
    // mode equals, so a comparison with 0600 fails plainly. Symbolic links are followed.
    int fileMode(const QString& path)
    {
        struct stat st
        {
        };
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
            return -1;
        }
        // The mask drops the file type bits: a regular file with st_mode 0100600 gives 0600.
        return int(st.st_mode & 07777);
    }

    // The exact bytes Save must produce for ServerValues: CR LF line ends, two blanks of indent
    // per level, no byte order mark and a line end after the root. A change to one of the two
    // constants needs the same change in the other.
    const QByteArray ServerSettings = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                      "<ConnectionString>\r\n"
                                      "  <Connection>\r\n"
                                      "    <Host>servidor.escola</Host>\r\n"
                                      "    <DataBase>eleicao</DataBase>\r\n"
                                      "    <User>mesario</User>\r\n"
                                      "    <Password>s3nha</Password>\r\n"
                                      "    <Protocol>MariaDB-5</Protocol>\r\n"
                                      "    <Port>3306</Port>\r\n"
                                      "    <LibPath>/usr/lib/libmariadb.so.3</LibPath>\r\n"
                                      "  </Connection>\r\n"
                                      "</ConnectionString>\r\n";
    const QStringList ServerValues = { QStringLiteral("servidor.escola"),
                                       QStringLiteral("eleicao"),
                                       QStringLiteral("mesario"),
                                       QStringLiteral("s3nha"),
                                       QStringLiteral("MariaDB-5"),
                                       QStringLiteral("3306"),
                                       QStringLiteral("/usr/lib/libmariadb.so.3") };
} // namespace

// Qt Test runs the private slots in the order declared here, except that a slot ending in _data is
// called just before the test it feeds, wherever it stands. Moving a test that passes a name to
// New above the first one would break the first one. As the class has Q_OBJECT inside a .cpp file,
// the .moc include at the end of the file is needed.
class TestFilesReadXML : public QObject
{
    Q_OBJECT

private slots:
    void readFromFileBeforeAnyNameFails(); // first: the remembered name is still unset
    void serverSettingsWriteTwelveLines();
    void emptyValueFailsWithNullFieldInLog();
    void elementNotInGroupKeepsLastValue();
    void firstGroupLastMatchingElement();
    void readFailures_data();
    void otherEncodingsRead_data();
    void otherEncodingsRead();
    void readFailures();
    void rememberedNameOfMissingFile();
    void addElementWithoutGroupStaysOutside();
    void escapingRoundTrip_data();
    void escapingRoundTrip();
    void saveIntoMissingFolderFails();
    void saveWithoutDocumentKeepsFile();
    void saveReplacesWholeFileOwnerOnly();
    void deleteElementThenSave();
    void instructionsWrittenAsRead_data();
    void instructionsWrittenAsRead();
    void failuresOfTheUnguardedOperations();
    void specialSettingsFileIsRefused_data();
    void specialSettingsFileIsRefused();
    void saveRefusesALinkAtTheName_data();
    void saveRefusesALinkAtTheName();
    void folderAtTheRememberedNameIsMissing();
};

// With no name passed to New yet, ReadElementFromFile has no file to open and must fail with its
// own reason instead of falling back to the tool's settings file.
void TestFilesReadXML::readFromFileBeforeAnyNameFails()
{
    TestFolder folder;
    // Checks the precondition first, so a wrong test order shows up here and not as a puzzling
    // message further down.
    QVERIFY(TFilesReadXml::RememberedFileName().isEmpty());
    const QString failure = failureOf(
        [] { TFilesReadXml::New()->ReadElementFromFile(QStringLiteral("Connection"), QStringLiteral("Host")); });
    // A user message is the table's title, a single carriage return without a line feed, and then
    // the reason. The other failure checks rely on the same shape.
    QCOMPARE(failure,
             msgText(ms::Entry::ms_not_read) + QChar(13)
                 + QStringLiteral("Nenhum arquivo de configuração foi informado."));
    // The log names the operation ReadElement even though ReadElementFromFile was called.
    QVERIFY(QString::fromUtf8(folder.read(LogFile)).contains(QStringLiteral("] [ ReadElement ] [ -> ")));
}

void TestFilesReadXML::serverSettingsWriteTwelveLines()
{
    TestFolder folder;
    // Save does not create the folder, so each test that writes settings has to make it first.
    QVERIFY(QDir().mkdir(QStringLiteral("config")));
    writeSettings(ServerValues);

    QCOMPARE(folder.read(SettingsFile), ServerSettings);
    // The file holds a password, so only its owner may read or write it.
    QCOMPARE(fileMode(folder.file(SettingsFile)), 0600);
    // Nothing but the settings file is left in the folder (no temporary file).
    QCOMPARE(QDir(QStringLiteral("config")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList { QStringLiteral("TestFilesReadXML.config") });

    for (int i = 0; i < ElementNames.size(); ++i) {
        QCOMPARE(readSetting(ElementNames.at(i)), ServerValues.at(i));
    }
    // ReadValue with GetValue has to find the same text as ReadElement with GetElement.
    auto xml = TFilesReadXml::New();
    QCOMPARE(xml->ReadValue(QStringLiteral("Connection"), QStringLiteral("Port")).GetValue(), QStringLiteral("3306"));
    QVERIFY(!QFileInfo::exists(LogFile));
}

// An empty value can be written but not read: Save accepts it as an element with nothing in it,
// while ReadElement treats the empty field as a failure.
void TestFilesReadXML::emptyValueFailsWithNullFieldInLog()
{
    TestFolder folder;
    QVERIFY(QDir().mkdir(QStringLiteral("config")));
    QStringList values = ServerValues;
    // Index 3 is Password in ElementNames.
    values[3].clear();
    writeSettings(values);
    QVERIFY(folder.read(SettingsFile).contains("\r\n    <Password></Password>\r\n"));

    // User is read first so that the object already holds a value; the check after the failed read
    // needs one to show that it was not overwritten.
    auto xml = TFilesReadXml::New();
    QCOMPARE(xml->ReadElement(QStringLiteral("Connection"), QStringLiteral("User")).GetElement(),
             QStringLiteral("mesario"));
    const QString failure
        = failureOf([&] { xml->ReadElement(QStringLiteral("Connection"), QStringLiteral("Password")); });
    QCOMPARE(failure,
             QStringLiteral("Não foi possível ler um ou mais elementos") + QChar(13)
                 + msgText(ms::Entry::ms_field_null));
    // The user sees title and reason, while the log line carries the reason alone.
    QVERIFY(QString::fromUtf8(folder.read(LogFile))
                .endsWith(logLine(QStringLiteral("ReadElement"), msgText(ms::Entry::ms_field_null))));
    // The failed read left the object usable and its value as it was.
    QCOMPARE(xml->GetElement(), QStringLiteral("mesario"));
    QCOMPARE(xml->ReadElement(QStringLiteral("Connection"), QStringLiteral("Port")).GetElement(),
             QStringLiteral("3306"));
}

// A name missing from an existing group is not an error: GetElement keeps returning what the last
// successful read left, which is an empty string on a new object. Callers that reuse one object
// therefore cannot tell a missing element from a repeated value.
void TestFilesReadXML::elementNotInGroupKeepsLastValue()
{
    TestFolder folder;
    QVERIFY(folder.write(SettingsFile, ServerSettings));
    auto xml = TFilesReadXml::New();
    QCOMPARE(xml->ReadElement(QStringLiteral("Connection"), QStringLiteral("Senha")).GetElement(), QString());
    xml->ReadElement(QStringLiteral("Connection"), QStringLiteral("Host"));
    // Names are compared exactly: "host" is not "Host".
    QCOMPARE(xml->ReadElement(QStringLiteral("Connection"), QStringLiteral("host")).GetElement(),
             QStringLiteral("servidor.escola"));
    QVERIFY(!QFileInfo::exists(LogFile));
}

void TestFilesReadXML::firstGroupLastMatchingElement()
{
    TestFolder folder;
    // Any well-formed file: BOM, LF endings, attributes, comments and text around the elements.
    QVERIFY(folder.write(SettingsFile,
                         "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- configurado a mao -->\n<Raiz versao=\"2\">\n"
                         "  texto solto\n  <Outro><Host>nao</Host></Outro>\n"
                         "  <Connection id=\"1\">\n    <Host>primeiro</Host>\n    <!-- c -->\n"
                         "    <Host>segundo</Host>\n    <Port><![CDATA[3306]]></Port>\n"
                         "    <Misto>a<b/>c</Misto>\n    <Filho><x>1</x></Filho>\n  </Connection>\n"
                         "  <Connection>\n    <Host>terceiro</Host>\n    <User>so aqui</User>\n  </Connection>\n"
                         "</Raiz>\n"));
    // Each read uses a new object, otherwise the missing User below would return the value of the
    // read before it.
    auto read = [](const QString& name) {
        return TFilesReadXml::New()->ReadElement(QStringLiteral("Connection"), name).GetElement();
    };
    // Only the direct children of the first Connection count, and the last match among them wins:
    // "nao" lies in another group, "primeiro" is followed by "segundo", and "terceiro" belongs to
    // the second Connection.
    QCOMPARE(read(QStringLiteral("Host")), QStringLiteral("segundo"));
    // User stands only in the second Connection, which is not searched, so this is the case of a
    // missing element and not a failure.
    QCOMPARE(read(QStringLiteral("User")), QString());
    QCOMPARE(read(QStringLiteral("Port")), QStringLiteral("3306"));
    // Only the first child node is taken as the value, so the "c" after the inner element is lost.
    // For the CDATA section above, that first node counts as text.
    QCOMPARE(read(QStringLiteral("Misto")), QStringLiteral("a"));
    // A first child that is not text gives an empty value, not a failure.
    QCOMPARE(read(QStringLiteral("Filho")), QString());
    QVERIFY(!QFileInfo::exists(LogFile));
}

void TestFilesReadXML::readFailures_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<QString>("logged"); // a piece of the log line's message

    QTest::newRow("file missing") << QByteArray() << QStringLiteral("Não foi possível abrir o arquivo");
    // An empty QByteArray is not a null one: this row writes a file of zero bytes, while the row
    // above writes no file.
    QTest::newRow("empty file") << QByteArray("") << QStringLiteral("não é um XML válido");
    QTest::newRow("not well-formed") << QByteArray("<A><Connection><Host>x</Connection></A>")
                                     << QStringLiteral("não é um XML válido");
    QTest::newRow("group missing") << QByteArray("<A><Conexao><Host>x</Host></Conexao></A>")
                                   << QStringLiteral("O grupo \"Connection\" não existe");
    // The group is looked for below the root, so a root that bears the group's name does not
    // match.
    QTest::newRow("group is the root") << QByteArray("<Connection><Host>x</Host></Connection>")
                                       << QStringLiteral("O grupo \"Connection\" não existe");
    // An external entity is never fetched: the element stays empty.
    QTest::newRow("external entity") << QByteArray(
        "<!DOCTYPE A [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><A><Connection><Host>&e;</Host>"
        "</Connection></A>") << msgText(ms::Entry::ms_field_null);
    QTest::newRow("undeclared entity") << QByteArray("<A><Connection><Host>&x;</Host></Connection></A>")
                                       << QStringLiteral("não é um XML válido");
    // Characters XML does not allow, wherever they stand: what was read could not be written and read again.
    static const char nulInInstruction[] = "<ConnectionString>\n<!-- c --><?w\0\0\0?><Connection a=\"1\">"
                                           "<![CDATA[<x>]]><Port>3306</Port></Connection></ConnectionString>";
    QTest::newRow("NUL in a processing instruction")
        << QByteArray(nulInInstruction, sizeof nulInInstruction - 1)
        << QStringLiteral("TestFilesReadXML.config não é um XML válido (linha 2): tem o caractere U+0000, que o XML "
                          "não permite.");
    static const char nulInComment[] = "<A><!-- \0 --><Connection><Host>x</Host></Connection></A>";
    QTest::newRow("NUL in a comment") << QByteArray(nulInComment, sizeof nulInComment - 1)
                                      << QStringLiteral("não é um XML válido");
    // Little-endian UTF-16 written byte by byte, so every ASCII character is followed by a zero
    // byte. Only the pair of zeros after the blank is the character U+0000, which is why the check
    // cannot simply search the raw bytes for zeros.
    static const char nulInUtf16[] = "<\0A\0>\0<\0?\0w\0 \0\0\0?\0>\0<\0/\0A\0>\0";
    QTest::newRow("NUL in a UTF-16 document")
        << QByteArray("\xFF\xFE", 2) + QByteArray(nulInUtf16, sizeof nulInUtf16 - 1)
        << QStringLiteral("não é um XML válido");
    QTest::newRow("control character in a comment")
        << QByteArray("<A><!-- \x01 --><Connection><Host>x</Host></Connection></A>") << QStringLiteral("não é um XML válido");
    // The bytes EF BF BE are U+FFFE in UTF-8: correctly encoded, yet not a character that XML
    // allows.
    QTest::newRow("U+FFFE in a processing instruction")
        << QByteArray("<A><?w \xEF\xBF\xBE?><Connection><Host>x</Host></Connection></A>")
        << QStringLiteral("não é um XML válido");
    // Each level refers ten times to the one below. The 12 characters of l0 become 120 in l1 and
    // 12 thousand million in l9, from a file of well under 2 KB, so the parser has to stop at its
    // expansion limit before memory runs out.
    QByteArray bomb = "<!DOCTYPE A [<!ENTITY l0 \"lollollollol\">";
    for (int level = 1; level <= 9; ++level) {
        bomb += QStringLiteral("<!ENTITY l%1 \"").arg(level).toLatin1();
        for (int i = 0; i < 10; ++i) {
            bomb += QStringLiteral("&l%1;").arg(level - 1).toLatin1();
        }
        bomb += "\">";
    }
    bomb += "]><A><Connection><Host>&l9;</Host></Connection></A>";
    QTest::newRow("entity expansion bomb") << bomb << QStringLiteral("entity expansion limit");
}

// Every row goes through the same read of Connection and Host. The reason has to reach both the
// user's message and the log, under the common title for reads in the first case.
void TestFilesReadXML::readFailures()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, logged);

    TestFolder folder;
    if (!content.isNull()) {
        QVERIFY(folder.write(SettingsFile, content));
    }
    const QString failure
        = failureOf([] { TFilesReadXml::New()->ReadElement(QStringLiteral("Connection"), QStringLiteral("Host")); });
    QVERIFY2(failure.startsWith(msgText(ms::Entry::ms_not_read) + QChar(13)) && failure.contains(logged),
             qPrintable(failure));

    const QString log = QString::fromUtf8(folder.read(LogFile));
    // One failure gives exactly one log line, so it must not be logged again on its way up to the
    // caller.
    QCOMPARE(log.count(QStringLiteral("\r\n")), 1);
    QVERIFY2(log.contains(QStringLiteral("] [ ReadElement ] [ -> ")), qPrintable(log));
    QVERIFY2(log.contains(logged), qPrintable(log));
    // Reading never creates a file.
    QCOMPARE(QFileInfo::exists(SettingsFile), !content.isNull());
}

// The check for characters XML does not allow reads the text as the parser decoded it.
void TestFilesReadXML::otherEncodingsRead_data()
{
    QTest::addColumn<QByteArray>("content");
    const QString document = QStringLiteral("<A><Connection><Host>Eleição</Host></Connection></A>");
    // The characters are copied in the machine's own byte order, so the mark FF FE in front fits a
    // little-endian machine. The size is doubled because QString counts 16-bit units, not bytes.
    QTest::newRow("UTF-16 with a byte order mark")
        << QByteArray("\xFF\xFE", 2)
               + QByteArray(reinterpret_cast<const char*>(document.utf16()), document.size() * 2);
    // In Latin-1 the two accented letters are single bytes that do not form valid UTF-8, so the
    // read succeeds only if the declared encoding is followed.
    QTest::newRow("ISO-8859-1 declared")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>") + document.toLatin1();
}

void TestFilesReadXML::otherEncodingsRead()
{
    QFETCH(QByteArray, content);
    TestFolder folder;
    QVERIFY(folder.write(SettingsFile, content));
    QCOMPARE(TFilesReadXml::New()->ReadElement(QStringLiteral("Connection"), QStringLiteral("Host")).GetElement(),
             QStringLiteral("Eleição"));
    QVERIFY(!QFileInfo::exists(LogFile));
}

// The name given to New belongs to all objects and is used when ReadElementFromFile runs, not when
// an object is made. It is kept even if New fails, so the file may be created later and then be
// read.
void TestFilesReadXML::rememberedNameOfMissingFile()
{
    TestFolder folder;
    QVERIFY(folder.write(SettingsFile, ServerSettings));
    const QString votingSettings = folder.path() + QStringLiteral("/config/Tulm.config");

    // New fails before the caller gets an object, yet the next check shows that the name was
    // stored all the same.
    const QString failure = failureOf([&] { TFilesReadXml::New(votingSettings); });
    QCOMPARE(failure, QStringLiteral("Arquivo não encontrado"));
    QCOMPARE(TFilesReadXml::RememberedFileName(), votingSettings);

    QVERIFY(folder.write(QStringLiteral("config/Tulm.config"),
                         "<T><Connection><Host>do outro arquivo</Host></Connection></T>"));
    // New without a name leaves the remembered one as it is.
    auto xml = TFilesReadXml::New();
    QCOMPARE(xml->ReadElementFromFile(QStringLiteral("Connection"), QStringLiteral("Host")).GetElement(),
             QStringLiteral("do outro arquivo"));
    // The other reads keep to the tool's own settings file.
    QCOMPARE(xml->ReadElement(QStringLiteral("Connection"), QStringLiteral("Host")).GetElement(),
             QStringLiteral("servidor.escola"));

    // A found file is remembered as well; the last New wins.
    QVERIFY(folder.write(QStringLiteral("outro.xml"), "<T><Connection><Host>ultimo</Host></Connection></T>"));
    auto other = TFilesReadXml::New(QStringLiteral("outro.xml"));
    // The older object reads the new file, although the name was given to another object after
    // this one had been made and used.
    QCOMPARE(xml->ReadElementFromFile(QStringLiteral("Connection"), QStringLiteral("Host")).GetElement(),
             QStringLiteral("ultimo"));
}

// An element added before any group is dropped silently: Save writes an empty root, and nothing is
// thrown or logged.
void TestFilesReadXML::addElementWithoutGroupStaysOutside()
{
    TestFolder folder;
    QVERIFY(QDir().mkdir(QStringLiteral("config")));
    auto xml = TFilesReadXml::New();
    xml->CreateRoot(QStringLiteral("ConnectionString")).AddElement(QStringLiteral("Host"), QStringLiteral("x"));
    xml->Save();
    QCOMPARE(folder.read(SettingsFile),
             QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ConnectionString></ConnectionString>\r\n"));

    // AddGroup and AddSection add groups as AddNode does; elements go to the last one.
    xml->CreateRoot(QStringLiteral("R")).AddGroup(QStringLiteral("G1")).AddSection(QStringLiteral("G2"));
    // The second CreateRoot started a new document, so nothing of ConnectionString remains. The
    // element goes to G2 because that group was added last, though by AddSection and not AddNode.
    xml->AddElement(QStringLiteral("E"), QStringLiteral("v")).Save();
    QCOMPARE(folder.read(SettingsFile),
             QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<R>\r\n  <G1></G1>\r\n  <G2>\r\n"
                        "    <E>v</E>\r\n  </G2>\r\n</R>\r\n"));
    QVERIFY(!QFileInfo::exists(LogFile));
}

void TestFilesReadXML::escapingRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("ampersand") << QStringLiteral("a&b") << QByteArray("a&amp;b");
    QTest::newRow("angle brackets") << QStringLiteral("<x>y</x>") << QByteArray("&lt;x&gt;y&lt;/x&gt;");
    // The ampersand is escaped even where the text already looks like an entity. Otherwise "&amp;"
    // would come back as "&" and a password typed that way would change.
    QTest::newRow("already escaped") << QStringLiteral("&amp;") << QByteArray("&amp;amp;");
    // Quotes need no escaping in element text; in attribute values they are written as &quot;, as
    // the delete test shows.
    QTest::newRow("quotes stay") << QStringLiteral("\"'") << QByteArray("\"'");
    QTest::newRow("utf-8") << QStringLiteral("Eleição €") << QByteArray("Eleição €");
    // Neither writing nor reading trims, since blanks may be part of a password.
    QTest::newRow("blanks around") << QStringLiteral("  senha ") << QByteArray("  senha ");
    // What the tool writes, it reads back: a value of blanks alone is a value.
    QTest::newRow("blanks only") << QStringLiteral("   ") << QByteArray("   ");
    QTest::newRow("tab only") << QStringLiteral("\t") << QByteArray("\t");
}

void TestFilesReadXML::escapingRoundTrip()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, written);

    TestFolder folder;
    QVERIFY(QDir().mkdir(QStringLiteral("config")));
    QStringList values = ServerValues;
    values[3] = value;
    writeSettings(values);
    // The bytes on disk are checked as well as the value read back, because a fault shared by
    // writer and reader would cancel out in a round trip alone.
    QVERIFY(folder.read(SettingsFile).contains("\r\n    <Password>" + written + "</Password>\r\n"));
    QCOMPARE(readSetting(QStringLiteral("Password")), value);
}

void TestFilesReadXML::saveIntoMissingFolderFails()
{
    TestFolder folder;
    const QString failure = failureOf([] { writeSettings(ServerValues); });
    // Only the start and the end of the message are fixed here; what stands between them is left
    // open.
    QVERIFY2(failure.startsWith(QStringLiteral("Não foi possível salvar o registro") + QChar(13))
                 && failure.endsWith(QStringLiteral("o arquivo ou a pasta não existe")),
             qPrintable(failure));
    QVERIFY(!QFileInfo::exists(QStringLiteral("config")));
    const QString log = QString::fromUtf8(folder.read(LogFile));
    QCOMPARE(log.count(QStringLiteral("\r\n")), 1);
    QVERIFY2(log.contains(QStringLiteral("] [ Save ] [ -> ")), qPrintable(log));
}

// A new object holds no document until CreateRoot or a read of the file gives it one. Save then
// has to refuse, because going on would replace good settings with nothing.
void TestFilesReadXML::saveWithoutDocumentKeepsFile()
{
    TestFolder folder;
    QVERIFY(folder.write(SettingsFile, ServerSettings));
    QCOMPARE(failureOf([] { TFilesReadXml::New()->Save(); }),
             msgText(ms::Entry::ms_param_not_save) + QChar(13) + QStringLiteral("Não há documento XML para salvar."));
    QCOMPARE(folder.read(SettingsFile), ServerSettings);
    QVERIFY(QString::fromUtf8(folder.read(LogFile)).contains(QStringLiteral("] [ Save ] [ -> ")));
}

void TestFilesReadXML::saveReplacesWholeFileOwnerOnly()
{
    TestFolder folder;
    // The old content is far longer than the new, so if the file were overwritten without being
    // cut to length, a tail of x would remain and the comparison would fail.
    QVERIFY(folder.write(SettingsFile, QByteArray(5000, 'x')));
    // The file starts as 0644, readable by everybody; ending at 0600 proves that Save does not
    // take over the mode of the file it replaces.
    QVERIFY(QFile::setPermissions(folder.file(SettingsFile),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                      | QFileDevice::ReadOther));
    writeSettings(ServerValues);
    QCOMPARE(folder.read(SettingsFile), ServerSettings);
    QCOMPARE(fileMode(folder.file(SettingsFile)), 0600);
    QCOMPARE(QDir(QStringLiteral("config")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
             1);
}

void TestFilesReadXML::deleteElementThenSave()
{
    TestFolder folder;
    QVERIFY(folder.write(SettingsFile, ServerSettings));
    auto xml = TFilesReadXml::New();
    // Positions count from zero within the group: Host 0, DataBase 1, User 2, Password 3. The
    // object has no document yet, so DeleteElement loads the settings file itself.
    xml->DeleteElement(QStringLiteral("Connection"), 3);
    // Only the document in memory changed.
    QCOMPARE(folder.read(SettingsFile), ServerSettings);
    xml->Save();
    QByteArray expected = ServerSettings;
    expected.replace("    <Password>s3nha</Password>\r\n", "");
    QCOMPARE(folder.read(SettingsFile), expected);

    // A read document is written back in the file format, whatever it looked like.
    QVERIFY(folder.write(SettingsFile,
                         "<?xml version=\"1.0\"?><!--nota--><R a=\"1&amp;&quot;\"><Connection><A>1</A><B/>"
                         "<C>3</C></Connection></R>"));
    // The object still held the first document, but the result comes from the new file, so
    // DeleteElement reads the file again on each call. A is removed at position 0, and the short
    // form of B is written out as a pair of tags.
    xml->DeleteElement(QStringLiteral("Connection"), 0).Save();
    QCOMPARE(folder.read(SettingsFile),
             QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<!--nota-->\r\n<R a=\"1&amp;&quot;\">\r\n"
                        "  <Connection>\r\n    <B></B>\r\n    <C>3</C>\r\n  </Connection>\r\n</R>\r\n"));

    const QString notDeleted = QStringLiteral("Não foi possível excluir registro") + QChar(13);
    // After the last delete only B and C are left, so position 7 is past the end. The negative
    // position and the unknown group below must be refused in the same way, each with its own
    // reason.
    QCOMPARE(failureOf([&] { xml->DeleteElement(QStringLiteral("Connection"), 7); }),
             notDeleted + QStringLiteral("Não existe elemento na posição 7 do grupo \"Connection\"."));
    QCOMPARE(failureOf([&] { xml->DeleteElement(QStringLiteral("Connection"), -1); }),
             notDeleted + QStringLiteral("Não existe elemento na posição -1 do grupo \"Connection\"."));
    QCOMPARE(failureOf([&] { xml->DeleteElement(QStringLiteral("Conexao"), 0); }),
             notDeleted + QStringLiteral("O grupo \"Conexao\" não existe no arquivo de configuração."));
    QCOMPARE(QString::fromUtf8(folder.read(LogFile)).count(QStringLiteral("] [ DeleteElement ] [ -> ")), 3);
}

// A processing instruction goes back as it came: Qt's reader checks the name only when data follows.
void TestFilesReadXML::instructionsWrittenAsRead_data()
{
    QTest::addColumn<QByteArray>("instruction");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("no data") << QByteArray("<?w?>") << QByteArray("<?w?>");
    // A brace is not allowed in an XML name, but with no data behind it the reader lets it pass,
    // so the writer must not reject it either.
    QTest::newRow("unchecked name, no data") << QByteArray("<?pi{x?>") << QByteArray("<?pi{x?>");
    // The run of blanks between name and data is not kept: two blanks come back as one.
    QTest::newRow("data") << QByteArray("<?w  a b?>") << QByteArray("<?w a b?>");
}

void TestFilesReadXML::instructionsWrittenAsRead()
{
    QFETCH(QByteArray, instruction);
    QFETCH(QByteArray, written);

    TestFolder folder;
    QVERIFY(folder.write(SettingsFile, "<R>" + instruction + "<Connection><A>1</A><B>2</B></Connection></R>"));
    // Deleting A serves only to get the file read and saved again; B stays behind so that the
    // result can be checked by a further read.
    TFilesReadXml::New()->DeleteElement(QStringLiteral("Connection"), 0).Save();
    QVERIFY2(folder.read(SettingsFile).contains("\r\n  " + written + "\r\n"), folder.read(SettingsFile).constData());
    QCOMPARE(readSetting(QStringLiteral("B")), QStringLiteral("2"));
    QVERIFY(!QFileInfo::exists(LogFile));
}

// AddNode, AddGroup and AddElementAt throw without writing to the log, so their callers have to
// deal with the error. For them the test checks only that something was thrown, not its text; a
// null string from failureOf means no failure.
void TestFilesReadXML::failuresOfTheUnguardedOperations()
{
    TestFolder folder;
    QVERIFY(QDir().mkdir(QStringLiteral("config")));
    auto xml = TFilesReadXml::New();
    QVERIFY(!failureOf([&] { xml->AddNode(QStringLiteral("G")); }).isNull());
    QVERIFY(!failureOf([&] { xml->AddGroup(QStringLiteral("G")); }).isNull());
    QVERIFY(!failureOf([&] { xml->AddElementAt(QStringLiteral("E"), QStringLiteral("v"), 0); }).isNull());
    // AddElement is guarded: without a document it fails with the table's text.
    QCOMPARE(failureOf([&] { xml->AddElement(QStringLiteral("E"), QStringLiteral("v")); }),
             QStringLiteral("Não foi possível adicionar o registro") + QChar(13)
                 + QStringLiteral("O documento XML ainda não foi criado."));
    const QString log = QString::fromUtf8(folder.read(LogFile));
    QCOMPARE(log.count(QStringLiteral("\r\n")), 1);
    QVERIFY(log.contains(QStringLiteral("] [ AddElement ] [ -> ")));

    xml->CreateRoot(QStringLiteral("R")).AddNode(QStringLiteral("G1")).AddNode(QStringLiteral("G2"));
    xml->AddElementAt(QStringLiteral("E"), QStringLiteral("primeiro"), 0);
    // The number chooses the group and not a place among its elements: with G1 at 0 and G2 at 1,
    // both 2 and -1 lie outside. The call with 0 puts its element into G1, although G2 is the last
    // group.
    QVERIFY(!failureOf([&] { xml->AddElementAt(QStringLiteral("E"), QStringLiteral("v"), 2); }).isNull());
    QVERIFY(!failureOf([&] { xml->AddElementAt(QStringLiteral("E"), QStringLiteral("v"), -1); }).isNull());
    // Saving after the two refused calls shows that they left the document unchanged.
    xml->Save();
    QCOMPARE(folder.read(SettingsFile),
             QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<R>\r\n  <G1>\r\n    <E>primeiro</E>\r\n"
                        "  </G1>\r\n  <G2></G2>\r\n</R>\r\n"));
    // The unguarded failures wrote nothing to the log.
    QCOMPARE(QString::fromUtf8(folder.read(LogFile)).count(QStringLiteral("\r\n")), 1);
}

// Supplies main with an application object that needs no graphical display, so the tests also run
// on a machine without one.
QTEST_GUILESS_MAIN(TestFilesReadXML)
void TestFilesReadXML::specialSettingsFileIsRefused_data()
{
    // What stands at the settings file's name; none may block, grow without end or count as the file.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("logged"); // a piece of the log line
    QTest::newRow("pipe") << "fifo" << "não é um arquivo comum";
    QTest::newRow("link to /dev/zero") << "zero" << "não é um arquivo comum";
    QTest::newRow("folder") << "folder" << "não é um arquivo comum";
    // This file would be read without trouble if it were smaller, so its size alone is the reason
    // for refusing it.
    QTest::newRow("well-formed, above 1 MB") << "large" << "grande demais";
}

void TestFilesReadXML::specialSettingsFileIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, logged);

    TestFolder folder;
    QVERIFY(QDir().mkpath(QStringLiteral("config")));
    if (kind == QLatin1String("fifo")) {
        // Opening a pipe to read normally waits for a writer, and none ever comes here, so the
        // kind of file has to be found out without a blocking open.
        QCOMPARE(::mkfifo(QFile::encodeName(SettingsFile).constData(), 0600), 0);
    } else if (kind == QLatin1String("zero")) {
        // The link leads to a device that delivers zeros without end and reports no useful size,
        // so a limit based on the reported size would not stop the read.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), SettingsFile));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(SettingsFile));
    } else {
        // One mebibyte of blanks plus 46 bytes of tags and text makes 1,048,622 bytes, just above
        // 1024 * 1024.
        QVERIFY(folder.write(SettingsFile, "<A><Connection><Host>x</Host>" + QByteArray(1024 * 1024, ' ')
                                               + "</Connection></A>"));
    }
    // A blocking open or an endless read would hang here until the test's timeout.
    const QString failure
        = failureOf([] { TFilesReadXml::New()->ReadElement(QStringLiteral("Connection"), QStringLiteral("Host")); });
    // The box gives the reason as the log does, not only that something could not be read.
    QVERIFY2(failure.startsWith(msgText(ms::Entry::ms_not_read) + QChar(13)) && failure.contains(logged),
             qPrintable(failure));
    const QString log = QString::fromUtf8(folder.read(LogFile));
    QCOMPARE(log.count(QStringLiteral("\r\n")), 1);
    QVERIFY2(log.contains(logged), qPrintable(log));
}

void TestFilesReadXML::saveRefusesALinkAtTheName_data()
{
    QTest::addColumn<bool>("dangling");
    QTest::newRow("link to a file") << false;
    QTest::newRow("dangling link") << true;
}

// Following a link at the settings name would write the password wherever the link points, so Save
// must refuse it whether or not the target exists.
void TestFilesReadXML::saveRefusesALinkAtTheName()
{
    QFETCH(bool, dangling);

    TestFolder folder;
    QVERIFY(QDir().mkpath(QStringLiteral("config")));
    const QString target = folder.file(QStringLiteral("alvo"));
    if (!dangling) {
        QVERIFY(folder.write(QStringLiteral("alvo"), "antes"));
    }
    QVERIFY(QFile::link(target, SettingsFile));

    const QString refused = failureOf([] { writeSettings(ServerValues); });
    QVERIFY2(refused.startsWith(msgText(ms::Entry::ms_param_not_save) + QChar(13))
                 && refused.contains(QStringLiteral("é um link simbólico")),
             qPrintable(refused));
    // The password went nowhere: the link and what it points at are as they were.
    QCOMPARE(QFileInfo(SettingsFile).symLinkTarget(), target);
    // In the dangling case, writing through the link would have created the target, so it must
    // still be missing.
    QCOMPARE(QFileInfo::exists(target), !dangling);
    if (!dangling) {
        QCOMPARE(folder.read(QStringLiteral("alvo")), QByteArray("antes"));
    }
    const QString log = QString::fromUtf8(folder.read(LogFile));
    QVERIFY2(log.contains(QStringLiteral("link simbólico")), qPrintable(log));
}

// At a name passed to New, a folder counts as a missing file and gives the same message. At the
// tool's own settings name, a read reports instead that it is not a regular file.
void TestFilesReadXML::folderAtTheRememberedNameIsMissing()
{
    TestFolder folder;
    QVERIFY(QDir().mkpath(QStringLiteral("config/Tulm.config")));
    QCOMPARE(failureOf([&] { TFilesReadXml::New(folder.file(QStringLiteral("config/Tulm.config"))); }),
             QStringLiteral("Arquivo não encontrado"));
}

#include "TestFilesReadXML.moc"

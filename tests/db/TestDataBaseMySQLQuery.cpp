/*
 * Checks the dataset helper and its connector on SQLite files, from finding or asking for the
 * settings to running SQL. A test writes config/<program>.config in its own folder; New then binds
 * a TZQuery to the one shared connection and configures that by kind, where 0 is SQLite. Helpers
 * share the current dataset, and the connection's values outlast a test. Failures take two roads:
 * configuring by kind and ExecuteOpen end in a box whose answer must be queued beforehand, while
 * GetConnection, SQL and ParamString throw to the caller. firstNewAsksForSettingsThenConnects must
 * stay the first slot, as it expects that no connector exists.
 */
#include "ElectionTestDb.h"
#include "TestCommon.h"
#include "db/Rezuv13DataBaseMySQLConnector.h"
#include "db/Rezuv13DataBaseMySQLQuery.h"
#include "db/Rezuv13FilesCheckConfig.h"
#include "platform/PlatformConstants.h"
#include "platform/TZConnection.h"
#include "platform/TZQuery.h"
#include "support/Rezuv13FilesDFUtils.h"
#include "support/rezuv13messageresourcesstr.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

namespace {
    // Shown when the settings file is gone by the time the connector is configured by kind.
    const QString NotFound
        = QStringLiteral("Arquivo de configuração para conexão com o banco de dados não encontrado!");
    // First line of a failed read of the settings; the reason stands on the next line.
    const QString NotRead = QStringLiteral("Não foi possível ler um ou mais elementos");

    // A read failure's text, thrown or shown in a box (whose lines end in LF): that the settings could
    // not be read, and why.
    bool notReadBecause(const QString& text, const QString& reason)
    {
        // Taken before the beginning is checked. For a text shorter than NotRead, mid gives an
        // empty string and the test below turns it down.
        const QString why = text.mid(NotRead.size());
        return text.startsWith(NotRead) && (why.startsWith(QChar(13)) || why.startsWith(QChar(10)))
            && why.contains(reason);
    }

    // Names both the settings file in config and the log file beside it.
    QString programName()
    {
        return TFilesDFUtils::New()->GetExeName();
    }
    QString settingsName()
    {
        return QStringLiteral("config/") + programName() + QStringLiteral(".config");
    }

    // The settings file as the dialog writes it; values are escaped by the writer.
    void writeSettings(const QString& database, const QString& protocol = QStringLiteral("sqlite-3"),
                       const QString& library = Platform::DefaultSqliteLibrary)
    {
        // A failed QVERIFY returns only from this helper. The failure is recorded, but the calling
        // test runs on to its own next check.
        QVERIFY(ElectionTestDb::writeToolSettings(database, protocol, library));
    }

    // A database of votacao rows with the given situations, in the current folder; returns its absolute path.
    QString makeDatabase(const QStringList& situations, const QString& name = QStringLiteral("database.sqlite"))
    {
        // Absolute, so the settings and the connection name the same file whatever the current
        // folder is.
        const QString path = QDir::current().absoluteFilePath(name);
        // IDs start at 1 and follow the order of the list, so { "INICIADA", "ENCERRADA" } gives ID
        // 2 to ENCERRADA. Tests count on this for the last row.
        QString sql = QStringLiteral("create table votacao (ID integer primary key autoincrement, SITUACAO text);");
        for (const QString& s : situations) {
            // The value goes into the statement as it is, so it must not contain an apostrophe.
            sql += QStringLiteral("insert into votacao (SITUACAO) values ('%1');").arg(s);
        }
        QString error;
        if (!ElectionTestDb::runSql(path, sql, &error)) {
            // QVERIFY cannot be used in a function that returns a value; the path is returned even
            // then, and the test fails later when it uses the database.
            qWarning("database not made: %s", qPrintable(error));
        }
        return path;
    }

    // Counts over a connection of its own, so the shared one and its current dataset are not
    // disturbed and only committed changes are seen. The query is declared after the connection
    // and is therefore destroyed before it.
    int countRows(const QString& path)
    {
        TZConnection connection;
        connection.SetProtocol(QStringLiteral("sqlite-3"));
        connection.SetDatabase(path);
        TZQuery query;
        query.SetConnection(&connection);
        query.SetSQLText(QStringLiteral("select count(*) as N from votacao"));
        query.Open();
        return query.FieldByName(QStringLiteral("N")).AsInteger();
    }

    // Null until the first connector has been made; from then on it is the same object for the
    // whole run.
    TZConnection* shared()
    {
        return TDataBaseMySQLConnector::sharedConnection();
    }
} // namespace

// Slots run in declaration order. Those ending in _data fill the table for the test of the same
// name, and init and cleanup run round every row.
class TestDataBaseMySQLQuery : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstNewAsksForSettingsThenConnects();
    void settingsCheck_data();
    void settingsCheck();
    void emptySettingsFilePassesCheckButFailsRead();
    void otherKindConfiguresNothing();
    void protocolTextMustMatchExactly_data();
    void protocolTextMustMatchExactly();
    void getConnectionFailuresGoToCaller();
    void missingSettingsFileShownByKind();
    void unreadableDataBaseValue();
    void sqliteConfigurationRepeated();
    void fromSettingsRecord();
    void connectFailureShown_data();
    void connectFailureShown();
    void helpersShareLatestDataset();
    void setSqlAndSqlAlike();
    void executeOpenModes();
    void executeOpenFailureLoggedAndShown();
    void executeOpenFailureWithLogBlocked();
    void parameters();
    void closeThenNewConnectsAgain();

private:
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ModalAnswerer> m_answerer;
};

void TestDataBaseMySQLQuery::init()
{
    m_folder = std::make_unique<TestFolder>();
    // A QVERIFY that fails in init keeps the test itself from running, so no test writes its files
    // outside a folder of its own.
    QVERIFY(m_folder->isValid());
    m_answerer = std::make_unique<ModalAnswerer>();
}

void TestDataBaseMySQLQuery::cleanup()
{
    // The answerer does not exist if init stopped at the folder check.
    if (m_answerer) {
        QVERIFY2(m_answerer->unexpected().isEmpty(), "a box nobody expected was shown");
        QCOMPARE(m_answerer->pending(), 0);
    }
    m_answerer.reset();
    // The next test starts from a closed connection; its values stay, as in a real run.
    if (shared()) {
        // Closed before the folder is dropped below, because the open database file lies inside
        // it.
        shared()->SetConnected(false);
    }
    m_folder.reset();
}

void TestDataBaseMySQLQuery::firstNewAsksForSettingsThenConnects()
{
    QVERIFY(!shared()); // no connector yet in this run
    const QString database = makeDatabase({ "INICIADA", "ENCERRADA", "INICIADA" });
    // Kept for a check after New: a failing QVERIFY inside the lambda would return from the lambda
    // only, and the dialog would be left waiting.
    bool dialogEditsDisabled = false;
    m_answerer->then([&](QWidget* dialog) {
        auto* protocol = dialog->findChild<QComboBox*>(QStringLiteral("ComboBoxProtocolo"));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("EditNomeBanco"));
        dialogEditsDisabled = !name->isEnabled();
        // The edits come alive only with a change of protocol, as in the original dialog.
        protocol->setCurrentIndex(1);
        // Switching to 1 and back leaves SQLite chosen, as the protocol check further down
        // confirms.
        protocol->setCurrentIndex(0);
        QTest::keyClicks(name, database);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("ButtonGravar")), Qt::LeftButton);
    });

    TZQuery dataset;
    auto helper = TDataBaseMySQLQuery::New(&dataset, 0);
    QCOMPARE(m_answerer->seen().size(), 1);
    QCOMPARE(m_answerer->seen().at(0).title, QStringLiteral("Dados para conexão com o banco"));
    QVERIFY(dialogEditsDisabled);
    QVERIFY(QFileInfo(m_folder->file(settingsName())).isFile());

    QVERIFY(shared());
    QCOMPARE(dataset.Connection(), shared());
    QVERIFY(shared()->Connected());
    QCOMPARE(shared()->Database(), database);
    QCOMPARE(shared()->Protocol(), QStringLiteral("sqlite-3"));
    QCOMPARE(shared()->LibraryLocation(), Platform::DefaultSqliteLibrary);
    // The application owns the connection, so it does not go away with a connector or a helper.
    QCOMPARE(shared()->parent(), QCoreApplication::instance());

    // The clean-up road: the select, mode 0, then the field of the last row.
    helper->SQL(QStringLiteral("select ID, SITUACAO from votacao order by ID")).ExecuteOpen(0);
    QCOMPARE(helper->GetQuery(), &dataset);
    // Three rows were made, and mode 0 stops on the last one.
    QCOMPARE(dataset.FieldByName(QStringLiteral("ID")).AsInteger(), 3);
    QCOMPARE(dataset.FieldByName(QStringLiteral("SITUACAO")).AsString(), QStringLiteral("INICIADA"));

    // The file is now there: a second New asks nothing.
    TDataBaseMySQLQuery::New(&dataset, 0);
    QCOMPARE(m_answerer->seen().size(), 1);
}

// Only a regular file at that place passes the check. Its content does not matter, so an empty
// file passes, while a folder of the same name counts as missing.
void TestDataBaseMySQLQuery::settingsCheck_data()
{
    QTest::addColumn<QString>("entry"); // what stands at config/<program>.config
    QTest::addColumn<bool>("dialogShown");
    QTest::newRow("file present") << "file" << false;
    QTest::newRow("empty file") << "empty" << false;
    QTest::newRow("missing") << "none" << true;
    QTest::newRow("folder in its place") << "folder" << true;
    QTest::newRow("no config folder") << "nofolder" << true;
}

// Puts the chosen entry in place, queues the answers the dialog will need, and then runs the check
// alone, without a connector. For "nofolder" nothing is prepared, so the dialog also has to create
// the config folder.
void TestDataBaseMySQLQuery::settingsCheck()
{
    QFETCH(QString, entry);
    QFETCH(bool, dialogShown);
    if (entry == QLatin1String("file")) {
        writeSettings(QStringLiteral("x.sqlite"));
    } else if (entry == QLatin1String("empty")) {
        QVERIFY(m_folder->write(settingsName(), QByteArray()));
    } else if (entry == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(m_folder->file(settingsName())));
    } else if (entry == QLatin1String("none")) {
        QVERIFY(QDir().mkpath(m_folder->file(QStringLiteral("config"))));
    }
    // Used for the rows where a file is present, to show that the check does not write to it.
    const QByteArray before = m_folder->read(settingsName());
    if (entry == QLatin1String("folder")) {
        // The dialog cannot write over the folder: it says so and stays open until closed.
        m_answerer->pressText(QStringLiteral("Gravar")).press(QMessageBox::Ok).closeWindow();
    } else if (dialogShown) {
        m_answerer->pressText(QStringLiteral("Gravar"));
    }

    auto checker = TFilesCheckConfig::New();
    // The bare file name is passed; the checker itself looks in the config folder.
    IFilesCheckConfig& same = checker->Check(programName() + QStringLiteral(".config"));
    QCOMPARE(&same, checker.get());
    // With a folder in the way three boxes are counted: the dialog when Gravar is pressed, its
    // error message, and the dialog again when it is closed. A plain missing file gives one, a
    // file that is present gives none.
    QCOMPARE(m_answerer->seen().size(), entry == QLatin1String("folder") ? 3 : dialogShown ? 1 : 0);
    if (dialogShown) {
        if (entry != QLatin1String("folder")) {
            // Written where the check looked: the config folder under the current folder.
            QVERIFY(m_folder->read(settingsName()).contains("<Protocol>sqlite-3</Protocol>"));
        }
        // The dialog is hidden, not freed: it belongs to the application.
        const auto dialogs = QApplication::topLevelWidgets();
        QVERIFY(std::any_of(dialogs.begin(), dialogs.end(), [](QWidget* w) {
            return w->objectName() == QLatin1String("TFrmsConfigDB") && !w->isVisible();
        }));
    } else {
        QCOMPARE(m_folder->read(settingsName()), before);
    }
}

// Checking and reading are separate stages. The check asks only whether a file is there, so no
// dialog opens; the reader then finds no XML, and New shows that failure in a box instead of
// throwing it. The dataset gets its connection all the same.
void TestDataBaseMySQLQuery::emptySettingsFilePassesCheckButFailsRead()
{
    QVERIFY(m_folder->write(settingsName(), QByteArray()));
    m_answerer->press(QMessageBox::Ok);
    TZQuery dataset;
    TDataBaseMySQLQuery::New(&dataset, 0);
    QCOMPARE(m_answerer->seen().size(), 1);
    QVERIFY2(notReadBecause(m_answerer->seen().at(0).text, QStringLiteral("não é um XML válido")),
             qPrintable(m_answerer->seen().at(0).text));
    QCOMPARE(m_answerer->seen().at(0).icon, QMessageBox::NoIcon);
    QCOMPARE(dataset.Connection(), shared());
}

// A kind other than 0 and 1 still binds the dataset to the shared connection, but takes no values
// and leaves an open session alone.
void TestDataBaseMySQLQuery::otherKindConfiguresNothing()
{
    const QString first = makeDatabase({ "INICIADA" });
    writeSettings(first);
    TZQuery dataset;
    TDataBaseMySQLQuery::New(&dataset, 0);
    QVERIFY(shared()->Connected());

    // A settings file naming another database: kinds 2 and -1 read nothing of it.
    writeSettings(makeDatabase({}, QStringLiteral("other.sqlite")));
    for (int kind : { 2, -1 }) {
        TZQuery other;
        TDataBaseMySQLQuery::New(&other, kind);
        QCOMPARE(other.Connection(), shared());
        QCOMPARE(shared()->Database(), first);
        QVERIFY(shared()->Connected());
    }
    QVERIFY(m_answerer->seen().isEmpty());
}

// configured says whether the text is recognised. The comparison is exact: case and a trailing
// blank count, and so does the short name "sqlite".
void TestDataBaseMySQLQuery::protocolTextMustMatchExactly_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<bool>("configured");
    QTest::newRow("sqlite-3") << "sqlite-3" << true;
    QTest::newRow("trailing blank") << "sqlite-3 " << false;
    QTest::newRow("upper case") << "SQLITE-3" << false;
    QTest::newRow("mariadb lower case") << "mariadb-5" << false;
    QTest::newRow("layer alias") << "sqlite" << false;
}

// An unrecognised protocol is no error. GetConnection shows no box and returns the shared
// connection, which keeps its earlier values and stays closed.
void TestDataBaseMySQLQuery::protocolTextMustMatchExactly()
{
    QFETCH(QString, protocol);
    QFETCH(bool, configured);
    // An earlier configuration on another database, then a file with the protocol under test.
    const QString earlier = makeDatabase({ "INICIADA" }, QStringLiteral("earlier.sqlite"));
    // Gives the shared connection a known database and then closes it, so that both Database and
    // Connected tell whether the later call did anything.
    writeSettings(earlier);
    auto connector = TDataBaseMySQLConnector::New();
    connector->GetConnectionByKind(0);
    shared()->SetConnected(false);

    const QString database = makeDatabase({ "ENCERRADA" });
    writeSettings(database, protocol);
    TZConnection* connection = connector->GetConnection();
    QCOMPARE(connection, shared());
    QVERIFY(m_answerer->seen().isEmpty());
    QCOMPARE(connection->Database(), configured ? database : earlier);
    QCOMPARE(connection->Connected(), configured);
}

// Failures to read the protocol are thrown by GetConnection, whereas GetConnectionByKind shows its
// failures in a box.
void TestDataBaseMySQLQuery::getConnectionFailuresGoToCaller()
{
    writeSettings(makeDatabase({}));
    auto connector = TDataBaseMySQLConnector::New();
    // The file is there while New runs and is removed only afterwards, so what fails is the read
    // made by GetConnection.
    QVERIFY(QFile::remove(m_folder->file(settingsName())));
    // The protocol is read before the guarded region: the read failure reaches the caller, no box.
    const QString missing = failureOf([&] { connector->GetConnection(); });
    QVERIFY2(notReadBecause(missing, QStringLiteral("não existe")), qPrintable(missing));
    // So does an empty protocol, which has no text to read.
    writeSettings(QStringLiteral("x.sqlite"), QString());
    const QString empty = failureOf([&] { connector->GetConnection(); });
    QVERIFY2(notReadBecause(empty, msgText(ms::Entry::ms_field_null)), qPrintable(empty));
    QVERIFY(m_answerer->seen().isEmpty());
}

// By kind, a missing file is reported in a box and the shared connection is still returned, so a
// caller cannot tell from the result that nothing was configured.
void TestDataBaseMySQLQuery::missingSettingsFileShownByKind()
{
    writeSettings(makeDatabase({}));
    auto connector = TDataBaseMySQLConnector::New();
    QVERIFY(QFile::remove(m_folder->file(settingsName())));
    // One answer for each of the two calls below.
    m_answerer->press(QMessageBox::Ok).press(QMessageBox::Ok);
    QCOMPARE(connector->GetConnectionByKind(0), shared());
    QCOMPARE(connector->GetConnectionByKind(7), shared()); // the file test comes before the kind
    QCOMPARE(m_answerer->seen().size(), 2);
    for (const SeenBox& box : m_answerer->seen()) {
        QCOMPARE(box.text, NotFound);
        QCOMPARE(box.icon, QMessageBox::NoIcon);
    }
    QVERIFY(!shared()->Connected());
}

// The file names another library as well, but DataBase is read first and fails. Database and
// library therefore both keep the values of the earlier configuration, and nothing is half
// replaced.
void TestDataBaseMySQLQuery::unreadableDataBaseValue()
{
    const QString earlier = makeDatabase({ "INICIADA" });
    writeSettings(earlier);
    auto connector = TDataBaseMySQLConnector::New();
    connector->GetConnectionByKind(0);
    shared()->SetConnected(false);

    // An empty DataBase has no text: the configuration stops at its first value.
    writeSettings(QString(), QStringLiteral("sqlite-3"), QStringLiteral("/nowhere/libother.so"));
    m_answerer->press(QMessageBox::Ok);
    QCOMPARE(connector->GetConnectionByKind(0), shared());
    QCOMPARE(m_answerer->seen().size(), 1);
    QVERIFY2(notReadBecause(m_answerer->seen().at(0).text, msgText(ms::Entry::ms_field_null)),
             qPrintable(m_answerer->seen().at(0).text));
    QCOMPARE(shared()->Database(), earlier);
    QCOMPARE(shared()->LibraryLocation(), Platform::DefaultSqliteLibrary);
    QVERIFY(!shared()->Connected());
}

// Configuring an open SQLite connection again must not open a new session, as the unchanged native
// handle shows.
void TestDataBaseMySQLQuery::sqliteConfigurationRepeated()
{
    writeSettings(makeDatabase({ "INICIADA" }));
    auto connector = TDataBaseMySQLConnector::New();
    connector->GetConnectionByKind(0);
    void* session = shared()->NativeHandle();
    // Without this check two null handles would pass the comparison below.
    QVERIFY(session);
    connector->GetConnectionByKind(0);
    QVERIFY(shared()->Connected());
    QCOMPARE(shared()->NativeHandle(), session); // the same open connection
    // cleanup does not clear the properties, so lines from earlier tests may still be there; the
    // test asks whether each line is present and not for an exact list.
    QVERIFY(shared()->Properties().contains(QStringLiteral("foreign_keys=TRUE")));
    QVERIFY(shared()->Properties().contains(QStringLiteral("codepage=UTF8")));

    // Foreign keys are enforced on the connector's connection.
    TZQuery dataset;
    auto helper = TDataBaseMySQLQuery::New(&dataset, 0);
    helper->SQL(QStringLiteral("pragma foreign_keys")).ExecuteOpen(0);
    QCOMPARE(dataset.FieldByName(QStringLiteral("foreign_keys")).AsInteger(), 1);
    QVERIFY(m_answerer->seen().isEmpty());
}

// The values come from the caller's record in place of the file. Three calls build on one another:
// a good SQLite record, a MariaDB record that fails at its port, and a kind that is ignored.
void TestDataBaseMySQLQuery::fromSettingsRecord()
{
    writeSettings(makeDatabase({}));
    auto connector = TDataBaseMySQLConnector::New();
    QVERIFY(QFile::remove(m_folder->file(settingsName()))); // the record needs no file

    TConnectionSettings settings;
    settings.DataBase = makeDatabase({ "INICIADA", "ENCERRADA" }, QStringLiteral("record.sqlite"));
    settings.Protocol = QStringLiteral("sqlite-3");
    settings.LibPath = Platform::DefaultSqliteLibrary;
    QCOMPARE(connector->GetConnectionFromSettings(0, settings), shared());
    QVERIFY(shared()->Connected());
    QCOMPARE(shared()->Database(), settings.DataBase);
    QVERIFY(m_answerer->seen().isEmpty());

    // MariaDB kind with a port that is no integer: the values before it are set, nothing connects.
    shared()->SetConnected(false);
    settings.Host = QStringLiteral("127.0.0.1");
    settings.User = QStringLiteral("mesario");
    settings.Password = QStringLiteral("segredo");
    settings.Protocol = QStringLiteral("MariaDB-5");
    settings.LibPath = Platform::MariaDbLibrary;
    settings.DataBase = QStringLiteral("eleicao");
    // The port is text in the record and holds the letter o here. It is converted after host,
    // database and library are set, so those three change although the connect fails.
    settings.Port = QStringLiteral("33o6");
    m_answerer->press(QMessageBox::Ok);
    QCOMPARE(connector->GetConnectionFromSettings(1, settings), shared());
    QCOMPARE(m_answerer->seen().size(), 1);
    QCOMPARE(m_answerer->seen().at(0).text, QStringLiteral("\"33o6\" não é um valor inteiro válido"));
    QCOMPARE(shared()->HostName(), settings.Host);
    QCOMPARE(shared()->LibraryLocation(), settings.LibPath);
    QVERIFY(!shared()->Connected());

    // Any other kind takes nothing from the record.
    settings.DataBase = QStringLiteral("ignored");
    connector->GetConnectionFromSettings(3, settings);
    // The value set by the failed MariaDB call above, which proves that kind 3 did not take
    // "ignored".
    QCOMPARE(shared()->Database(), QStringLiteral("eleicao"));
}

// A row gives a database path and a library, and two pieces of the expected box: shown must begin
// the text, reason may stand anywhere in it.
void TestDataBaseMySQLQuery::connectFailureShown_data()
{
    QTest::addColumn<QString>("database"); // in the test's folder
    QTest::addColumn<QByteArray>("content"); // written there first, unless empty
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("shown"); // DATABASE and LIBRARY stand for their paths
    QTest::addColumn<QString>("reason");

    // SQLite never creates a database that is not there.
    QTest::newRow("database missing") << "missing/database.sqlite" << QByteArray() << Platform::DefaultSqliteLibrary
                                      << "O arquivo de banco de dados DATABASE não foi encontrado"
                                      << "unable to open database file";
    // 4096 bytes of x have no SQLite header, and SQLite notices that only when it first reads the
    // file, so the message differs from the one for a missing file.
    QTest::newRow("not a database") << "database.sqlite" << QByteArray(4096, 'x') << Platform::DefaultSqliteLibrary
                                    << "Não foi possível abrir o banco de dados DATABASE: "
                                    << "file is not a database";
    // The slash in the library name makes the test turn it into a path inside its own folder,
    // where no such file exists; a usable database is created so that only the library can fail.
    QTest::newRow("library missing") << "database.sqlite" << QByteArray() << "lib/libsqlite-nenhuma.so"
                                     << "Não foi possível carregar a biblioteca do banco de dados LIBRARY: "
                                     << "libsqlite-nenhuma.so";
}

// Prepares the file a row asks for, lets New fail on it, and checks that the user gets one box and
// the folder gets no new file.
void TestDataBaseMySQLQuery::connectFailureShown()
{
    QFETCH(QString, database);
    QFETCH(QByteArray, content);
    QFETCH(QString, library);
    QFETCH(QString, shown);
    QFETCH(QString, reason);
    const QString path = m_folder->file(database);
    // Three cases: given content is written as it is, a path under missing/ gets nothing, and any
    // other path gets a real database of one row.
    if (!content.isEmpty()) {
        QVERIFY(m_folder->write(database, content));
    } else if (!database.startsWith(QLatin1String("missing/"))) {
        makeDatabase({ "ENCERRADA" });
    }
    // A bare name is left for the system's own library search; only one with a slash is placed in
    // the test folder.
    const QString libraryPath = library.contains(QLatin1Char('/')) ? m_folder->file(library) : library;
    writeSettings(path, QStringLiteral("sqlite-3"), libraryPath);
    // Taken after the settings and the database are written, so an entry that appears later was
    // made by the failed connect.
    const QStringList filesBefore = QDir(m_folder->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    m_answerer->press(QMessageBox::Ok);
    TZQuery dataset;
    TDataBaseMySQLQuery::New(&dataset, 0);

    // The component's own message, in the plain box, and nothing else.
    QCOMPARE(m_answerer->seen().size(), 1);
    const SeenBox box = m_answerer->seen().at(0);
    // The folder is known only at run time, so the table holds placeholder words. shown is the
    // local copy that QFETCH made, and the table row itself does not change.
    shown.replace(QLatin1String("DATABASE"), path).replace(QLatin1String("LIBRARY"), libraryPath);
    QVERIFY2(box.text.startsWith(shown), qPrintable(box.text));
    QVERIFY2(box.text.contains(reason), qPrintable(box.text));
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QVERIFY(!shared()->Connected());
    QCOMPARE(dataset.Connection(), shared());
    // Nothing made in the folder: no database, no log file.
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), filesBefore);
}

// The current dataset belongs to all helpers together, and the latest New sets it. The helper made
// with first therefore writes its text into second, and first stays empty and closed.
void TestDataBaseMySQLQuery::helpersShareLatestDataset()
{
    writeSettings(makeDatabase({ "INICIADA", "ENCERRADA" }));
    TZQuery first;
    TZQuery second;
    auto one = TDataBaseMySQLQuery::New(&first, 0);
    auto two = TDataBaseMySQLQuery::New(&second, 0);
    one->SQL(QStringLiteral("select * from votacao")).ExecuteOpen(0);
    QCOMPARE(one->GetQuery(), &second);
    QCOMPARE(second.SQLText().trimmed(), QStringLiteral("select * from votacao"));
    QVERIFY(first.SQLText().trimmed().isEmpty());
    QVERIFY(second.Active());
    QVERIFY(!first.Active());

    // Releasing the helpers leaves the dataset open and current.
    one.reset();
    two.reset();
    QVERIFY(second.Active());
    QVERIFY(m_answerer->seen().isEmpty());
}

// Both ways of setting the text replace what was there. If they added to it, "select 1" would
// still be the first line.
void TestDataBaseMySQLQuery::setSqlAndSqlAlike()
{
    writeSettings(makeDatabase({}));
    TZQuery dataset;
    auto helper = TDataBaseMySQLQuery::New(&dataset, 0);
    helper->SQL(QStringLiteral("select 1"));
    helper->SQL(QStringLiteral("select * from votacao where ID = :ID"));
    const QStringList bySql = dataset.SQLLines();
    helper->SetSQL(QStringLiteral("select 1"));
    helper->SetSQL(QStringLiteral("select * from votacao where ID = :ID"));
    QCOMPARE(dataset.SQLLines(), bySql);
    QCOMPARE(bySql, QStringList { QStringLiteral("select * from votacao where ID = :ID") });
    // The single parameter comes from :ID in the text; the test declares none itself.
    QCOMPARE(dataset.Params().size(), 1);
}

// Mode 0 opens a result and moves to its last row, mode 1 executes a statement, and other numbers
// do nothing and report nothing.
void TestDataBaseMySQLQuery::executeOpenModes()
{
    const QString database = makeDatabase({ "INICIADA", "ENCERRADA", "INICIADA", "ENCERRADA" });
    writeSettings(database);
    TZQuery dataset;
    auto helper = TDataBaseMySQLQuery::New(&dataset, 0);

    // Mode 0 on rows: open, on the last row.
    helper->SQL(QStringLiteral("select ID from votacao order by ID")).ExecuteOpen(0);
    QVERIFY(dataset.Active());
    QCOMPARE(dataset.FieldByName(QStringLiteral("ID")).AsInteger(), 4);
    // RecNo counts from 1, so the last of four rows is 4.
    QCOMPARE(dataset.RecNo(), 4);

    // Mode 0 on none: open and empty.
    helper->SQL(QStringLiteral("select ID from votacao where SITUACAO = 'NENHUMA'")).ExecuteOpen(0);
    QVERIFY(dataset.Active());
    QVERIFY(dataset.IsEmpty());

    // Mode 1 runs a statement; any other mode runs nothing.
    helper->SQL(QStringLiteral("delete from votacao where ID = 4")).ExecuteOpen(1);
    // The count is made over another connection, so the delete was already committed when
    // ExecuteOpen returned.
    QCOMPARE(countRows(database), 3);
    // Had mode 2 run this, the count below would be 0 and not 3.
    helper->SQL(QStringLiteral("delete from votacao")).ExecuteOpen(2);
    helper->ExecuteOpen(-1);
    QCOMPARE(countRows(database), 3);
    QVERIFY(m_answerer->seen().isEmpty());
}

// Each failure is written to the log and shown in one box, and ExecuteOpen still returns the
// helper, so a chain of calls goes on after an error.
void TestDataBaseMySQLQuery::executeOpenFailureLoggedAndShown()
{
    writeSettings(makeDatabase({}));
    TZQuery dataset;
    auto helper = TDataBaseMySQLQuery::New(&dataset, 0);
    m_answerer->press(QMessageBox::Ok).press(QMessageBox::Ok);
    IDataBaseMySQLQuery& same = helper->SQL(QStringLiteral("select * from nao_existe")).ExecuteOpen(0);
    QCOMPARE(&same, helper.get());
    // One column is named but two values are given, so SQLite refuses the statement before it
    // touches a row.
    helper->SQL(QStringLiteral("insert into votacao (ID) values ('x', 'y')")).ExecuteOpen(1);

    QCOMPARE(m_answerer->seen().size(), 2);
    const QString logText = QString::fromUtf8(m_folder->read(programName() + QStringLiteral(".log")));
    // Each failed call leaves its own entry, the open of mode 0 as well as the statement of mode
    // 1.
    QCOMPARE(logText.count(QStringLiteral("Execute / Open")), 2);
    for (const SeenBox& box : m_answerer->seen()) {
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        // The box shows the carriage return as a line break.
        QVERIFY2(box.text.startsWith(QStringLiteral("Sem conexão com banco de dados\n")), qPrintable(box.text));
        // The failure's message follows the line break, and the log carries the same message.
        const QString inner = box.text.section(QLatin1Char('\n'), 1, 1);
        // An empty text is contained in every log, so the next check would mean nothing without
        // this one. For a box reading "A", "B", "C" on three lines, section picks "B".
        QVERIFY(!inner.isEmpty());
        QVERIFY(logText.contains(inner));
    }
    QVERIFY(m_answerer->seen().at(0).text.contains(QStringLiteral("nao_existe")));
}

// A log that cannot be written must neither hide the SQL failure nor open a second box: one box
// carries both messages, with an empty line between them.
void TestDataBaseMySQLQuery::executeOpenFailureWithLogBlocked()
{
    writeSettings(makeDatabase({}));
    // A folder where the log file should be: the log cannot be written.
    QVERIFY(QDir().mkdir(m_folder->file(programName() + QStringLiteral(".log"))));
    TZQuery dataset;
    auto helper = TDataBaseMySQLQuery::New(&dataset, 0);
    m_answerer->press(QMessageBox::Ok);
    helper->SQL(QStringLiteral("select * from nao_existe")).ExecuteOpen(0);

    QCOMPARE(m_answerer->seen().size(), 1);
    const QString text = m_answerer->seen().at(0).text;
    QVERIFY2(text.startsWith(QStringLiteral("Sem conexão com banco de dados\n")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("nao_existe")), qPrintable(text));
    // The user also learns that the failure is not in the log.
    QVERIFY2(text.contains(QStringLiteral("\n\nNão foi possível gravar no arquivo de log")), qPrintable(text));
}

// The two setters differ when the parameter is unknown. ParamInteger returns a pointer, so it can
// show a box and give null, and a caller has to test the result before chaining. ParamString
// returns something to chain on directly and throws.
void TestDataBaseMySQLQuery::parameters()
{
    writeSettings(makeDatabase({ "INICIADA", "ENCERRADA", "INICIADA" }));
    TZQuery dataset;
    auto helper = TDataBaseMySQLQuery::New(&dataset, 0);
    helper->SQL(QStringLiteral("select ID, SITUACAO from votacao where ID <= :ID and SITUACAO = :S order by ID"));
    // The name is given in lower case while the text says :ID, so parameter names match without
    // regard to case.
    IDataBaseMySQLQuery* chained = helper->ParamInteger(QStringLiteral("id"), 2);
    QCOMPARE(chained, helper.get());
    chained->ParamString(QStringLiteral("S"), QStringLiteral("INICIADA")).ExecuteOpen(0);
    // IDs up to 2 leave rows 1 and 2, and only row 1 is INICIADA; row 3 has the right text but too
    // high an ID.
    QCOMPARE(dataset.FieldByName(QStringLiteral("ID")).AsInteger(), 1);

    // A name the text does not have: ParamInteger shows its error box and gives nothing to chain on.
    m_answerer->press(QMessageBox::Ok);
    QVERIFY(helper->ParamInteger(QStringLiteral("NADA"), 1) == nullptr);
    QCOMPARE(m_answerer->seen().size(), 1);
    QCOMPARE(m_answerer->seen().at(0).text, QStringLiteral("Requer valor inteiro"));
    QCOMPARE(m_answerer->seen().at(0).title, QStringLiteral("Erro"));
    QCOMPARE(m_answerer->seen().at(0).icon, QMessageBox::Critical);

    // ParamString has no guard: the failure reaches the caller and nothing is shown.
    QVERIFY(
        !failureOf([&] { helper->ParamString(QStringLiteral("NADA"), QStringLiteral("x")); }).isEmpty());
    // Still only the box from ParamInteger.
    QCOMPARE(m_answerer->seen().size(), 1);
}

// Close ends the dataset and the shared connection together. Another New is what opens the
// connection again, from the same settings file.
void TestDataBaseMySQLQuery::closeThenNewConnectsAgain()
{
    writeSettings(makeDatabase({ "INICIADA" }));
    TZQuery dataset;
    auto helper = TDataBaseMySQLQuery::New(&dataset, 0);
    helper->SQL(QStringLiteral("select * from votacao")).ExecuteOpen(0);
    QVERIFY(dataset.Active());
    helper->Close();
    QVERIFY(!dataset.Active());
    QVERIFY(!shared()->Connected());

    TZQuery next;
    auto again = TDataBaseMySQLQuery::New(&next, 0);
    QVERIFY(shared()->Connected());
    again->SQL(QStringLiteral("select * from votacao")).ExecuteOpen(0);
    QCOMPARE(next.FieldByName(QStringLiteral("SITUACAO")).AsString(), QStringLiteral("INICIADA"));

    // A dataset freed by its creator is never reached through the helper.
    {
        // New makes this the current dataset for again too, and the end of the block destroys it.
        TZQuery shortLived;
        TDataBaseMySQLQuery::New(&shortLived, 0);
    }
    // The helper does not fall back to next, the dataset it was made with: after the current one
    // is gone there is none, and setting SQL throws until another New provides one.
    QVERIFY(again->GetQuery() == nullptr);
    QVERIFY(!failureOf([&] { again->SQL(QStringLiteral("select 1")); }).isEmpty());
    QVERIFY(m_answerer->seen().isEmpty());
}

QTEST_MAIN(TestDataBaseMySQLQuery)
#include "TestDataBaseMySQLQuery.moc"

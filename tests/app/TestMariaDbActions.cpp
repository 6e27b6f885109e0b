#include "ElectionTestDb.h"
#include "LoopbackPeers.h"
#include "MariaDbServer.h"
#include "ServerSchema.h"
#include "ServiceRun.h"
#include "TestCommon.h"
#include "actions/ElectionImport.h"
#include "actions/NewElection.h"
#include "app/ViraVozedaverovFormInicial.h"
#include "backup/ViraVozedaverovBackup.h"
#include "db/ToolSettings.h"
#include "platform/MariaDbSchema.h"
#include "platform/SqliteConnection.h"
#include "support/Rezuv13FilesDFUtils.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtTest>
#include <memory>
#include <sqlite3.h>

using namespace Platform;

// The main window's and the backup window's actions when the tool's settings name a MariaDB server:
// real buttons pressed offscreen, effects read back from a real server.
class TestMariaDbActions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void novaEleicaoOnServer_data();
    void novaEleicaoOnServer();
    void novaEleicaoFailureOnServerTrapped();
    void busyElectionRefused_data();
    void busyElectionRefused();
    void limpezaDeletesLastClosingRow();
    void limpezaFailureOnServerLogged();
    void limpezaRefusedWhileElectionBusy_data();
    void limpezaRefusedWhileElectionBusy();
    void exportarWritesServerElection();
    void importarReplacesServerElection();
    void importarRefusesFileThatIsNoElection_data();
    void importarRefusesFileThatIsNoElection();
    void importarWithServerUnreachable();
    void importarRefusesUncarriableSchemaFirst_data();
    void importarRefusesUncarriableSchemaFirst();
    void malformedRecordFileIsShown_data();
    void malformedRecordFileIsShown();
    void windowsAnswerWhileServerWaits_data();
    void windowsAnswerWhileServerWaits();
    void electionInUseRefused_data();
    void electionInUseRefused();
    void noCommittedVoteLost_data();
    void noCommittedVoteLost();
    void killedNewElectionLeavesOldOrNew_data();
    void killedNewElectionLeavesOldOrNew();
    void tablesSetAsideAreKept();
    void swapStoppedBeforeTriggersMoved_data();
    void swapStoppedBeforeTriggersMoved();
    void pickedFileWrittenMeanwhile_data();
    void pickedFileWrittenMeanwhile();
    void largeValuesAndLostConnection_data();
    void largeValuesAndLostConnection();

private:
    QString value(const QString& sql) { return m_db->rows(sql).value(0).value(0).toString(); }
    void click(QWidget* window, const char* name)
    {
        auto* target = window->findChild<QPushButton*>(QLatin1String(name));
        QVERIFY2(target, name);
        QTest::mouseClick(target, Qt::LeftButton);
    }
    void pick(const QString& path)
    {
        m_answerer->then([path](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog) {
                w->close();
                return;
            }
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
            static_cast<QDialog*>(dialog)->accept();
        });
    }
    // "Importar" with picked chosen: Yes to the question, the file in the dialog, Ok to each box after it.
    void importFrom(QWidget& form, const QString& picked, int boxes = 1)
    {
        m_answerer->press(QMessageBox::Yes);
        pick(picked);
        for (int box = 0; box < boxes; ++box) {
            m_answerer->press(QMessageBox::Ok);
        }
        click(&form, "BitBtnImportar");
        QTRY_COMPARE(m_answerer->pending(), 0);
    }
    // A file the import accepts: the server's tables, one school, and what more adds.
    QString pickedElection(const QString& more = {})
    {
        const QString picked = m_folder->file("escolhido.sqlite");
        const bool made = ElectionTestDb::runSql(
            picked, ElectionTestDb::schema() + "insert into sistema (ESCOLA) values ('outra escola');" + more);
        return made ? picked : QString();
    }
    // The two actions that replace the election's tables: the data of the tests that run both.
    static void replacingActionCases()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("Importar") << "import";
        QTest::newRow("Nova Eleição") << "new election";
    }
    // Runs the import or Nova Eleição as the windows do, on a worker thread.
    std::exception_ptr runAction(const QString& action, RecordingProgress& progress)
    {
        if (action == QLatin1String("import")) {
            ElectionImport work(pickedElection());
            return onWorker([&](IProgress& p) { work.Run(p); }, progress);
        }
        QObject owner;
        NewElection work(&owner);
        return onWorker([&](IProgress& p) { work.Run(p); }, progress);
    }
    QStringList backups() const { return QDir(m_folder->file("backup")).entryList({ "*.sqlite" }, QDir::Files); }

    MariaDbServer m_server;
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<MariaDbServerSession> m_db;
    std::unique_ptr<ModalAnswerer> m_answerer;
    std::unique_ptr<TFormInicial> m_window;
};

void TestMariaDbActions::initTestCase()
{
    VIRAVOZEDAVEROV_REQUIRE_MARIADB(m_server);
}

void TestMariaDbActions::init()
{
    m_folder = std::make_unique<TestFolder>();
    QVERIFY2(m_server.loadElection(), qPrintable(m_server.error()));
    m_db = std::make_unique<MariaDbServerSession>(m_server.connectSettings());
    for (const char* sql : {
             "INSERT INTO eleitores (RA, NOME, VOTOU) VALUES ('1', 'Ana', 'SIM'), ('2', 'Bruno', 'NAO'), "
             "('3', 'Célia \U0001F600', 'SIM')",
             "INSERT INTO turno (DESCRICAO) VALUES ('primeiro'), ('segundo')",
             "INSERT INTO votacao (DATA_HORA, SITUACAO, TURNO) VALUES (NOW(), 'INICIADA', 1), (NOW(), 'ENCERRADA', 1), "
             "(NOW(), 'VOTO', 2), (NOW(), 'ENCERRADA', 2), (NOW(), 'VOTO', 2)",
             "INSERT INTO sistema (ESCOLA) VALUES ('escola')",
         }) {
        m_db->exec(QString::fromUtf8(sql));
    }
    ElectionTestDb::writeServerSettings(m_server.host(), m_server.port(), m_server.user(), m_server.password(),
                                     m_server.database());
    QVERIFY(ElectionTestDb::writeVotingProgramSettings());
    m_answerer = std::make_unique<ModalAnswerer>();
    m_window = std::make_unique<TFormInicial>();
}

void TestMariaDbActions::cleanup()
{
    QVERIFY2(m_answerer->unexpected().isEmpty(), qPrintable(m_answerer->unexpected().value(0).text));
    QCOMPARE(m_answerer->pending(), 0);
    m_window.reset();
    m_answerer.reset();
    m_db.reset();
    m_folder.reset();
}

void TestMariaDbActions::novaEleicaoOnServer_data()
{
    QTest::addColumn<QStringList>("before");
    // The votes refer to their round by a foreign key: the rounds cannot be truncated.
    QTest::newRow("votes refer to rounds") << QStringList();
    QTest::newRow("tables on their own")
        << QStringList { "ALTER TABLE votacao DROP FOREIGN KEY votacao_ibfk_1" };
}

void TestMariaDbActions::novaEleicaoOnServer()
{
    QFETCH(QStringList, before);
    for (const QString& statement : before) {
        m_db->exec(statement);
    }
    QVERIFY(putMarker("vka", "apuração") && putMarker("vkz", "zerésima"));
    m_answerer->press(QMessageBox::Yes).press(QMessageBox::Ok);
    click(m_window.get(), "BitBtnLimparVotos");
    QTRY_COMPARE(m_answerer->pending(), 0);
    QCOMPARE(m_answerer->seen().last().text, QStringLiteral("Tabelas foram limpas."));

    QCOMPARE(value("SELECT GROUP_CONCAT(VOTOU ORDER BY ID) FROM eleitores"), QStringLiteral("NAO,NAO,NAO"));
    QCOMPARE(value("SELECT GROUP_CONCAT(NOME ORDER BY ID) FROM eleitores"),
             QStringLiteral("Ana,Bruno,Célia \U0001F600"));
    QCOMPARE(value("SELECT COUNT(*) FROM votacao"), QStringLiteral("0"));
    QCOMPARE(value("SELECT COUNT(*) FROM turno"), QStringLiteral("0"));
    m_db->exec("INSERT INTO votacao (SITUACAO) VALUES ('INICIADA')");
    m_db->exec("INSERT INTO turno (DESCRICAO) VALUES ('primeiro')");
    QCOMPARE(value("SELECT ID FROM votacao"), QStringLiteral("1"));
    QCOMPARE(value("SELECT ID FROM turno"), QStringLiteral("1"));
    QVERIFY(!QFile::exists(markerPath("vka")) && !QFile::exists(markerPath("vkz")));

    // The election as it was before the wipe is kept in the backup folder, whole.
    const QStringList files = backups();
    QCOMPARE(files.size(), 1);
    QVERIFY2(files.constFirst().endsWith("-antes-nova-eleicao.sqlite"), qPrintable(files.constFirst()));
    SqliteConnection safety(m_folder->file("backup/" + files.constFirst()), SQLITE_OPEN_READONLY);
    QCOMPARE(safety.column("SELECT VOTOU FROM eleitores ORDER BY ID"),
             (QList<QVariant> { QStringLiteral("SIM"), QStringLiteral("NAO"), QStringLiteral("SIM") }));
    QCOMPARE(safety.column("SELECT NOME FROM eleitores ORDER BY ID").value(2).toString(),
             QStringLiteral("Célia \U0001F600"));
    QCOMPARE(safety.column("SELECT group_concat(SITUACAO) FROM (SELECT SITUACAO FROM votacao ORDER BY ID)"),
             QList<QVariant> { QStringLiteral("INICIADA,ENCERRADA,VOTO,ENCERRADA,VOTO") });
    QCOMPARE(safety.column("SELECT COUNT(*) FROM turno"), QList<QVariant> { 2LL });
}

void TestMariaDbActions::novaEleicaoFailureOnServerTrapped()
{
    // The votes' foreign key would keep the table.
    m_db->exec("SET SESSION foreign_key_checks = 0");
    m_db->exec("DROP TABLE turno");
    QVERIFY(putMarker("vka", "apuração"));
    m_answerer->press(QMessageBox::Yes).press(QMessageBox::Ok);
    click(m_window.get(), "BitBtnLimparVotos");
    QTRY_COMPARE(m_answerer->pending(), 0);
    const SeenBox box = m_answerer->seen().last();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY2(box.text.contains("turno") && box.text.contains("Nada foi alterado."), qPrintable(box.text));
    // All or nothing: what ran before the failure is undone; the marker stays; one log line.
    QCOMPARE(value("SELECT GROUP_CONCAT(VOTOU ORDER BY ID) FROM eleitores"), QStringLiteral("SIM,NAO,SIM"));
    QCOMPARE(value("SELECT COUNT(*) FROM votacao"), QStringLiteral("5"));
    QVERIFY(QFile::exists(markerPath("vka")));
    QFile log(TFilesDFUtils::New()->GetExeName() + ".log");
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll().count("turno") > 0, true);
}

void TestMariaDbActions::busyElectionRefused_data()
{
    QTest::addColumn<bool>("inBackupWindow");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("hold"); // run by another session, which lets go once the outcome is shown
    QTest::addColumn<QString>("release");
    QTest::addColumn<QStringList>("saying");
    QTest::addColumn<int>("copies"); // safety copies left in the backup folder
    // The swap of the tables waits for the transaction that holds the vote; the safety copy, made
    // before, stays and is named.
    QTest::newRow("Nova Eleição, a vote's row locked past the bound")
        << false << "BitBtnLimparVotos" << QStringList { "BEGIN", "SELECT * FROM votacao WHERE ID = 4 FOR UPDATE" }
        << "COMMIT"
        << QStringList { "Outro computador está usando a eleição",
                         "Feche a Vavo Dizoviz em todos os computadores e tente novamente.",
                         "Nada foi alterado. A cópia de segurança feita antes está em" }
        << 1;
    // Row by row (a key of another table refers to the voters): the voters would be reset before
    // the votes' row is met, and must come back. Held before the safety copy: no file.
    QTest::newRow("Nova Eleição row by row, a vote's row locked past the bound")
        << false << "BitBtnLimparVotos"
        << QStringList { "ALTER TABLE fotos_eleitores ADD FOREIGN KEY (RA) REFERENCES eleitores (RA)", "BEGIN",
                         "SELECT * FROM votacao WHERE ID = 4 FOR UPDATE" }
        << "COMMIT"
        << QStringList { "Outro computador está usando a eleição",
                         "Feche a Vavo Dizoviz em todos os computadores e tente novamente.", "Nada foi alterado." }
        << 0;
    QTest::newRow("Exportar, the votes locked past the bound")
        << true << "BitBtnExportar" << QStringList { "LOCK TABLES votacao WRITE" } << "UNLOCK TABLES"
        << QStringList { "outro computador está usando a eleição",
                         "Feche a Vavo Dizoviz em todos os computadores e tente novamente." }
        << 0;
}

// Another session keeps what the action needs for longer than the action waits: a Portuguese
// refusal, and the election as it was.
void TestMariaDbActions::busyElectionRefused()
{
    QFETCH(bool, inBackupWindow);
    QFETCH(QString, button);
    QFETCH(QStringList, hold);
    QFETCH(QString, release);
    QFETCH(QStringList, saying);
    QFETCH(int, copies);
    QVERIFY(putMarker("vka", "apuração"));
    MariaDbServerSession other(m_server.connectSettings());
    QWidget* window = m_window.get();
    if (inBackupWindow) {
        window = &static_cast<TFormBackup&>(TFormBackup::New(m_window.get()));
    }
    m_answerer->press(QMessageBox::Yes).press(QMessageBox::Ok);
    for (const QString& statement : hold) {
        other.exec(statement);
    }
    click(window, qPrintable(button));
    // The bound is seconds; far longer means the action waits without one.
    QTRY_VERIFY_WITH_TIMEOUT(m_answerer->pending() == 0, 120000);
    other.exec(release);

    const SeenBox box = m_answerer->seen().last();
    QCOMPARE(box.icon, QMessageBox::Critical);
    for (const QString& part : saying) {
        QVERIFY2(box.text.contains(part), qPrintable(box.text));
    }
    QCOMPARE(value("SELECT GROUP_CONCAT(VOTOU ORDER BY ID) FROM eleitores"), QStringLiteral("SIM,NAO,SIM"));
    QCOMPARE(value("SELECT COUNT(*) FROM votacao"), QStringLiteral("5"));
    QCOMPARE(value("SELECT COUNT(*) FROM turno"), QStringLiteral("2"));
    QVERIFY(QFile::exists(markerPath("vka")));
    QCOMPARE(backups().size(), copies);
}

void TestMariaDbActions::limpezaDeletesLastClosingRow()
{
    QVERIFY(putMarker("vka", "apuração"));
    m_answerer->press(QMessageBox::Ok);
    click(m_window.get(), "BitBtnNovaEleicao");
    QTRY_COMPARE(m_answerer->pending(), 0);
    QCOMPARE(m_answerer->seen().last().text, QStringLiteral("Limpeza feita"));
    QCOMPARE(value("SELECT GROUP_CONCAT(ID ORDER BY ID) FROM votacao"), QStringLiteral("1,2,3,5"));
    QVERIFY(!QFile::exists(markerPath("vka")));
}

// The server refuses the delete: the box shows why, and the log has the line the voting records
// write for their own failed delete.
void TestMariaDbActions::limpezaFailureOnServerLogged()
{
    m_db->exec("CREATE TRIGGER votacao_guardada BEFORE DELETE ON votacao FOR EACH ROW SIGNAL SQLSTATE '45000' SET "
               "MESSAGE_TEXT = 'votos guardados'");
    const QString logName = TFilesDFUtils::New()->GetExeName() + ".log";
    QFile::remove(logName);
    m_answerer->press(QMessageBox::Ok);
    click(m_window.get(), "BitBtnNovaEleicao");
    QTRY_COMPARE(m_answerer->pending(), 0);
    const SeenBox box = m_answerer->seen().last();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY2(box.text.contains("votos guardados"), qPrintable(box.text));
    QCOMPARE(value("SELECT GROUP_CONCAT(ID ORDER BY ID) FROM votacao"), QStringLiteral("1,2,3,4,5"));
    QFile log(logName);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(log.readAll());
    QCOMPARE(lines.count(QStringLiteral("\r\n")), 1);
    QVERIFY2(lines.contains(QStringLiteral("[ Delete ] [ -> ")) && lines.contains(QStringLiteral("votos guardados")),
             qPrintable(lines));
}

void TestMariaDbActions::limpezaRefusedWhileElectionBusy_data()
{
    QTest::addColumn<QStringList>("hold"); // run by another session, which lets go once the outcome is shown
    QTest::addColumn<QString>("release");
    QTest::newRow("the closing row locked (the delete waits)")
        << QStringList { "BEGIN", "SELECT * FROM votacao WHERE ID = 4 FOR UPDATE" } << "COMMIT";
    QTest::newRow("the votes locked (the select waits)") << QStringList { "LOCK TABLES votacao WRITE" }
                                                          << "UNLOCK TABLES";
}

// A voting computer holds what LIMPEZA needs past the bound the other server actions use (10 s):
// the refusal they show, and the closing row still there.
void TestMariaDbActions::limpezaRefusedWhileElectionBusy()
{
    QFETCH(QStringList, hold);
    QFETCH(QString, release);
    MariaDbServerSession other(m_server.connectSettings());
    for (const QString& statement : hold) {
        other.exec(statement);
    }
    m_answerer->press(QMessageBox::Ok);
    QElapsedTimer waited;
    waited.start();
    click(m_window.get(), "BitBtnNovaEleicao");
    // The server's defaults are 50 s for a row and a day for a table.
    QTRY_VERIFY_WITH_TIMEOUT(m_answerer->pending() == 0, 120000);
    const qint64 elapsed = waited.elapsed();
    other.exec(release);

    const QString text = m_answerer->seen().last().text;
    QVERIFY2(text.contains("Outro computador está usando a eleição no servidor.")
                 && text.contains("Feche a Vavo Dizoviz em todos os computadores e tente novamente."),
             qPrintable(text));
    QVERIFY2(elapsed < 30000, qPrintable(QString::number(elapsed)));
    QCOMPARE(value("SELECT GROUP_CONCAT(ID ORDER BY ID) FROM votacao"), QStringLiteral("1,2,3,4,5"));
}

void TestMariaDbActions::exportarWritesServerElection()
{
    TFormBackup& form = static_cast<TFormBackup&>(TFormBackup::New(m_window.get()));
    m_answerer->press(QMessageBox::Yes).press(QMessageBox::Ok);
    click(&form, "BitBtnExportar");
    QTRY_COMPARE(m_answerer->pending(), 0);
    QCOMPARE(m_answerer->seen().last().text, QStringLiteral("Backup foi salvo!"));
    const QStringList files = backups();
    QCOMPARE(files.size(), 1);
    QVERIFY(files.constFirst().startsWith("expo-") && files.constFirst().endsWith("-database.sqlite"));
    SqliteConnection file(m_folder->file("backup/" + files.constFirst()), SQLITE_OPEN_READONLY);
    QCOMPARE(file.column("SELECT NOME FROM eleitores ORDER BY ID").value(2).toString(),
             QStringLiteral("Célia \U0001F600"));
    QCOMPARE(file.column("SELECT COUNT(*) FROM votacao"), QList<QVariant> { 5LL });
}

void TestMariaDbActions::importarReplacesServerElection()
{
    const QString picked = m_folder->file("escolhido/eleicao.sqlite");
    QVERIFY(QDir().mkpath(m_folder->file("escolhido")));
    {
        SqliteConnection file(picked, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        file.exec(ElectionTestDb::schema()
                  + "insert into eleitores (RA, NOME, VOTOU) values ('7', 'Davi', 'NAO');"
                    "insert into sistema (ESCOLA) values ('outra escola');");
    }
    const QByteArray pickedBytes = m_folder->read("escolhido/eleicao.sqlite");
    TFormBackup& form = static_cast<TFormBackup&>(TFormBackup::New(m_window.get()));
    importFrom(form, picked);
    QCOMPARE(m_answerer->seen().last().text, QStringLiteral("Backup foi carregado"));
    QCOMPARE(value("SELECT GROUP_CONCAT(NOME) FROM eleitores"), QStringLiteral("Davi"));
    QCOMPARE(value("SELECT ESCOLA FROM sistema"), QStringLiteral("outra escola"));
    QCOMPARE(m_folder->read("escolhido/eleicao.sqlite"), pickedBytes);
    // The safety copy holds the election that was replaced.
    const QStringList files = backups();
    QCOMPARE(files.size(), 1);
    QVERIFY(files.constFirst().endsWith("-backup.sqlite"));
    SqliteConnection safety(m_folder->file("backup/" + files.constFirst()), SQLITE_OPEN_READONLY);
    QCOMPARE(safety.column("SELECT ESCOLA FROM sistema"), QList<QVariant> { "escola" });
    QVERIFY(!form.isVisible());
}

void TestMariaDbActions::importarRefusesFileThatIsNoElection_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("says");
    QTest::newRow("no election at all") << "create table fotos (ID integer primary key)"
                                        << "sistema";
    // Passes the check of any election file; the server's tables refuse it, still before the safety copy.
    QTest::newRow("not the server's tables")
        << "create table sistema (ESCOLA text); insert into sistema (ESCOLA) values ('outra escola');"
        << "não é compatível com o banco de dados do servidor";
}

void TestMariaDbActions::importarRefusesFileThatIsNoElection()
{
    QFETCH(QString, sql);
    QFETCH(QString, says);
    const QString picked = m_folder->file("outro.sqlite");
    QVERIFY(ElectionTestDb::runSql(picked, sql));
    TFormBackup& form = static_cast<TFormBackup&>(TFormBackup::New(m_window.get()));
    importFrom(form, picked);
    const SeenBox refusal = m_answerer->seen().last();
    QCOMPARE(refusal.icon, QMessageBox::Critical);
    QVERIFY2(refusal.text.contains(says), qPrintable(refusal.text));
    // The file the user picked, never the private copy the import reads.
    QVERIFY2(refusal.text.contains(QDir::toNativeSeparators(picked)), qPrintable(refusal.text));
    QVERIFY2(!refusal.text.contains(QLatin1String("importacao")), qPrintable(refusal.text));
    QCOMPARE(value("SELECT ESCOLA FROM sistema"), QStringLiteral("escola"));
    QCOMPARE(backups().size(), 0);
}

// A server that cannot be reached is told first, as a connection failure, and the window stays for
// another try: the picked file (here no election at all) is not judged before.
void TestMariaDbActions::importarWithServerUnreachable()
{
    const QString picked = m_folder->file("outro.sqlite");
    QVERIFY(ElectionTestDb::runSql(picked, QStringLiteral("create table fotos (ID integer primary key)")));
    // Nothing listens on port 1 of the loopback.
    ElectionTestDb::writeServerSettings(QStringLiteral("127.0.0.1"), 1, m_server.user(), m_server.password(),
                                        m_server.database());
    TFormBackup& form = static_cast<TFormBackup&>(TFormBackup::New(m_window.get()));
    form.show();
    importFrom(form, picked);
    const SeenBox box = m_answerer->seen().last();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY2(box.text.startsWith(QStringLiteral("Sem conexão com o banco de dados")), qPrintable(box.text));
    QVERIFY(form.isVisible());
    QCOMPARE(backups(), QStringList {});
}

void TestMariaDbActions::importarRefusesUncarriableSchemaFirst_data()
{
    ElectionTestDb::uncarriableSchemaCases();
}

// What the import could not put back as it is is refused before the safety copy: no file is
// written into the backup folder, and the election is as it was.
void TestMariaDbActions::importarRefusesUncarriableSchemaFirst()
{
    QFETCH(QString, asAccount);
    QFETCH(QString, asAdmin);
    QFETCH(QString, named);
    if (!asAccount.isEmpty()) {
        m_db->exec(asAccount);
    }
    QVERIFY2(asAdmin.isEmpty() || m_server.adminSql(asAdmin), qPrintable(m_server.error()));
    RecordingProgress progress;
    const QString message = messageOf(runAction(QStringLiteral("import"), progress));
    QVERIFY2(message.contains(named) && message.contains("Nada foi alterado"), qPrintable(message));
    QCOMPARE(QDir(m_folder->file("backup")).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(value("SELECT ESCOLA FROM sistema"), QStringLiteral("escola"));
    QCOMPARE(value("SELECT COUNT(*) FROM votacao"), QStringLiteral("5"));
}

void TestMariaDbActions::malformedRecordFileIsShown_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("done");
    QTest::newRow("Nova Eleição") << "BitBtnLimparVotos" << "Tabelas foram limpas.";
    QTest::newRow("Importar") << "BitBtnImportar" << "Backup foi carregado";
    QTest::newRow("LIMPEZA") << "BitBtnNovaEleicao" << "Limpeza feita";
}

// The voting program's connection record is read once per action on this road too: a malformed one
// is shown in its box, and the action goes on.
void TestMariaDbActions::malformedRecordFileIsShown()
{
    QFETCH(QString, button);
    QFETCH(QString, done);
    QVERIFY(m_folder->write("config/zozoviruvizi.config", "abc|\r\n\r\ndef|\r\n"));
    if (button == QLatin1String("BitBtnImportar")) {
        const QString picked = pickedElection();
        QVERIFY(!picked.isEmpty());
        TFormBackup& form = static_cast<TFormBackup&>(TFormBackup::New(m_window.get()));
        importFrom(form, picked, 2);
    } else {
        if (button == QLatin1String("BitBtnLimparVotos")) {
            m_answerer->press(QMessageBox::Yes);
        }
        m_answerer->press(QMessageBox::Ok).press(QMessageBox::Ok);
        click(m_window.get(), qPrintable(button));
        QTRY_COMPARE(m_answerer->pending(), 0);
    }
    int recordBoxes = 0;
    for (const SeenBox& box : m_answerer->seen()) {
        recordBoxes += box.text.contains(QStringLiteral("Erro ao processar o arquivo!")) ? 1 : 0;
    }
    QCOMPARE(recordBoxes, 1);
    QCOMPARE(m_answerer->seen().last().text, done);
}

void TestMariaDbActions::windowsAnswerWhileServerWaits_data()
{
    QTest::addColumn<bool>("inBackupWindow");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("hold"); // run by another session, then ended 3 s later
    QTest::addColumn<QString>("release");
    QTest::addColumn<QString>("outcome");
    const QStringList voterLocked { "BEGIN", "SELECT * FROM eleitores WHERE ID = 1 FOR UPDATE" };
    const QStringList closingRowLocked { "BEGIN", "SELECT * FROM votacao WHERE ID = 4 FOR UPDATE" };
    const QStringList votesLocked { "LOCK TABLES votacao WRITE" };
    QTest::newRow("Nova Eleição, a voter's row locked")
        << false << "BitBtnLimparVotos" << voterLocked << "COMMIT" << "Tabelas foram limpas.";
    QTest::newRow("LIMPEZA, the closing row locked")
        << false << "BitBtnNovaEleicao" << closingRowLocked << "COMMIT" << "Limpeza feita";
    QTest::newRow("Exportar, the votes locked") << true << "BitBtnExportar" << votesLocked << "UNLOCK TABLES"
                                                << "Backup foi salvo!";
    QTest::newRow("Importar, the votes locked") << true << "BitBtnImportar" << votesLocked << "UNLOCK TABLES"
                                                << "Backup foi carregado";
}

// A statement that waits inside the client library for another session's lock: the windows' thread
// goes on turning its event loop all along (the release below is itself run by it).
void TestMariaDbActions::windowsAnswerWhileServerWaits()
{
    QFETCH(bool, inBackupWindow);
    QFETCH(QString, button);
    QFETCH(QStringList, hold);
    QFETCH(QString, release);
    QFETCH(QString, outcome);
    const QString picked = pickedElection();
    QVERIFY(!picked.isEmpty());

    MariaDbServerSession other(m_server.connectSettings());
    QWidget* window = m_window.get();
    if (inBackupWindow) {
        window = &static_cast<TFormBackup&>(TFormBackup::New(m_window.get()));
    }
    if (button != QLatin1String("BitBtnNovaEleicao")) {
        m_answerer->press(QMessageBox::Yes);
    }
    if (button == QLatin1String("BitBtnImportar")) {
        pick(picked);
    }
    m_answerer->press(QMessageBox::Ok);

    for (const QString& statement : hold) {
        other.exec(statement);
    }
    bool released = false;
    QTimer::singleShot(3000, this, [&] {
        other.exec(release);
        released = true;
    });
    WindowTicks ticks;
    ticks.start();
    click(window, qPrintable(button));
    QTRY_VERIFY_WITH_TIMEOUT(m_answerer->pending() == 0 && released, 60000);
    ticks.stop();

    QCOMPARE(m_answerer->seen().last().text, outcome);
    qInfo("%s", qPrintable(ticks.describe()));
    // It did wait for the lock, and the windows' thread never stood still meanwhile.
    QVERIFY2(ticks.lastedMs() >= 2500, qPrintable(ticks.describe()));
    QVERIFY2(ticks.longestGapMs() < 250, qPrintable(ticks.describe()));
}

void TestMariaDbActions::electionInUseRefused_data()
{
    replacingActionCases();
}

// A voting computer connected and idle holds no lock, yet may commit a vote at any moment: the
// action is refused before anything is written.
void TestMariaDbActions::electionInUseRefused()
{
    QFETCH(QString, action);
    const QString client = QStandardPaths::findExecutable(QStringLiteral("mariadb"));
    QVERIFY2(!client.isEmpty(), "the mariadb client is needed");
    QProcess voter;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MYSQL_PWD"), m_server.password());
    voter.setProcessEnvironment(environment);
    voter.start(client, { QStringLiteral("--protocol=TCP"), QStringLiteral("-h"), m_server.host(), QStringLiteral("-P"),
                          QString::number(m_server.port()), QStringLiteral("-u"), m_server.user(), m_server.database() });
    QVERIFY(voter.waitForStarted());
    const QString sessions
        = QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = DATABASE() AND COMMAND = 'Sleep'");
    const int before = value(sessions).toInt();
    voter.write("SELECT 1;\n");
    QTRY_VERIFY_WITH_TIMEOUT(value(sessions).toInt() > before, 30000);

    RecordingProgress progress;
    const QString message = messageOf(runAction(action, progress));
    voter.closeWriteChannel();
    QVERIFY(voter.waitForFinished());
    QVERIFY2(message.contains(QStringLiteral("A eleição no servidor está aberta em outro computador ("))
                 && message.contains(m_server.user() + QStringLiteral("@127.0.0.1"))
                 && message.contains(QStringLiteral("Feche a Vavo Dizoviz em todos os computadores")),
             qPrintable(message));
    QCOMPARE(value("SELECT GROUP_CONCAT(VOTOU ORDER BY ID) FROM eleitores"), QStringLiteral("SIM,NAO,SIM"));
    QCOMPARE(value("SELECT COUNT(*) FROM votacao"), QStringLiteral("5"));
    QCOMPARE(value("SELECT ESCOLA FROM sistema"), QStringLiteral("escola"));
    QCOMPARE(backups(), QStringList());
}

void TestMariaDbActions::noCommittedVoteLost_data()
{
    replacingActionCases();
}

// A voting computer the check above cannot see (connected after it, or under an account whose
// sessions the tool's account may not list) votes at the start and at the end of every copy of
// the action: each vote the server acknowledged is afterwards in the election or in the safety copy.
void TestMariaDbActions::noCommittedVoteLost()
{
    QFETCH(QString, action);
    MariaDbServerSession voter(m_server.connectSettings());
    // A vote held up by the action gives up soon and is told as not recorded, as a voting computer would be.
    voter.exec("SET SESSION innodb_lock_wait_timeout = 1");
    voter.exec("SET SESSION lock_wait_timeout = 1");
    QStringList acknowledged;
    int tried = 0;
    RecordingProgress progress;
    // At the first report of every copy (done starts again from below the last report) and at its end.
    qint64 last = -1;
    progress.onCopyReport = [&](qint64 done, qint64 total) {
        const bool first = last < 0 || done < last;
        last = done;
        if (!first && done != total) {
            return;
        }
        const QString vote = QStringLiteral("voto-%1").arg(++tried);
        try {
            voter.exec(QStringLiteral("INSERT INTO votacao (SITUACAO, VOTO) VALUES ('VOTO', '%1')").arg(vote));
            acknowledged << vote;
        } catch (const MariaDbServerSession::Failure&) {
        }
    };
    const std::exception_ptr failure = runAction(action, progress);
    progress.onCopyReport = nullptr;
    QVERIFY2(!failure, qPrintable(messageOf(failure)));
    QVERIFY(tried > 0);
    QCOMPARE(backups().size(), 1);
    SqliteConnection safety(m_folder->file("backup/" + backups().constFirst()), SQLITE_OPEN_READONLY);
    QStringList kept;
    for (const QVariant& vote : safety.column("SELECT VOTO FROM votacao WHERE VOTO LIKE 'voto-%'")) {
        kept << vote.toString();
    }
    for (const QList<QVariant>& row : m_db->rows("SELECT VOTO FROM votacao WHERE VOTO LIKE 'voto-%'")) {
        kept << row.value(0).toString();
    }
    for (const QString& vote : acknowledged) {
        QVERIFY2(kept.contains(vote), qPrintable(vote + " was acknowledged and is gone; kept: " + kept.join(',')));
    }
    // Nothing of the import's own tables is left behind.
    QCOMPARE(value("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
                   "TABLE_NAME LIKE '%\\_vzd\\_%'"),
             QStringLiteral("0"));
}

void TestMariaDbActions::killedNewElectionLeavesOldOrNew_data()
{
    QTest::addColumn<bool>("swapping");
    // The audit trigger made by the account the tool works with: the tables are swapped.
    QTest::newRow("swapping the tables") << true;
    // Made by another account: the swap could not make it again as it was, so row by row.
    QTest::newRow("row by row") << false;
}

// Nova Eleição killed at any moment, safety copy and compaction included: the server holds the
// election as it was or the new one, never voters reset with their votes still there.
void TestMariaDbActions::killedNewElectionLeavesOldOrNew()
{
    QFETCH(bool, swapping);
    const auto fill = [this] {
        m_db->exec("DELETE FROM votacao");
        m_db->exec("DELETE FROM turno");
        m_db->exec("INSERT INTO votacao (DATA_HORA, SITUACAO) SELECT NOW(), 'VOTO' FROM seq_1_to_20000");
        m_db->exec("INSERT INTO turno (DESCRICAO) VALUES ('primeiro'), ('segundo')");
        m_db->exec("UPDATE eleitores SET VOTOU = IF(RA = '2', 'NAO', 'SIM')");
    };
    const auto mark = [this] {
        return value("SELECT COUNT(*) FROM eleitores WHERE VOTOU = 'SIM'") + '|' + value("SELECT COUNT(*) FROM votacao")
            + '|' + value("SELECT COUNT(*) FROM turno");
    };
    // The killed child's sessions are gone once the server has ended what they were running.
    const auto childGone = [this] {
        QString count;
        return m_server.adminSql("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = 'filho'", &count)
            && count.trimmed() == QLatin1String("0");
    };
    // The child is another copy of the tool: under an account of its own, which sees only its own
    // sessions, it does not take this test's sessions for voting computers. The settings file is
    // named after the program that reads it.
    QVERIFY2(m_server.adminSql(QStringLiteral("CREATE USER IF NOT EXISTS 'filho'@'127.0.0.1' IDENTIFIED BY %1; "
                                              "GRANT ALL PRIVILEGES ON %2.* TO 'filho'@'127.0.0.1';")
                                   .arg(MariaDbServer::sqlText(m_server.password()), m_server.database())),
             qPrintable(m_server.error()));
    if (swapping) {
        QVERIFY2(m_server.adminSql(QStringLiteral("DROP TRIGGER %1.votacao_auditoria; CREATE DEFINER = "
                                                  "'filho'@'127.0.0.1' TRIGGER %1.votacao_auditoria AFTER INSERT ON "
                                                  "%1.votacao FOR EACH ROW INSERT INTO %1.auditoria (VOTACAO_ID, "
                                                  "SITUACAO) VALUES (NEW.ID, NEW.SITUACAO);")
                                       .arg(m_server.database())),
                 qPrintable(m_server.error()));
    }
    QFile settings(ToolSettings::FilePath());
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QByteArray childSettings = settings.readAll();
    QVERIFY(childSettings.contains("<User>eleicao_user</User>"));
    childSettings.replace("<User>eleicao_user</User>", "<User>filho</User>");
    QVERIFY(m_folder->write("config/NewElectionChild.config", childSettings));
    // A school of many voters: the swap's copy of them is a good part of the action.
    m_db->exec("INSERT INTO eleitores (RA, NOME) SELECT seq + 100, 'eleitor' FROM seq_1_to_20000");
    fill();
    const QString oldMark = mark();
    QCOMPARE(oldMark, QStringLiteral("20002|20000|2"));
    const QString newMark = QStringLiteral("0|0|0");
    const auto run = [this](QProcess& child) {
        child.setWorkingDirectory(m_folder->path());
        child.start(QStringLiteral(NEW_ELECTION_CHILD), {});
        return child.waitForStarted();
    };
    const QMap<QString, QString> schema = ServerSchema::shown(*m_db);
    QVERIFY2(schema.value("table votacao").contains("votacao_ibfk_1") && schema.contains("trigger votacao_auditoria"),
             qPrintable(schema.value("table votacao")));
    const auto runWhole = [&] {
        QProcess child;
        QVERIFY(run(child));
        QVERIFY(child.waitForFinished(120000));
        QVERIFY2(child.exitCode() == 0, child.readAllStandardError().constData());
        QCOMPARE(mark(), newMark);
        const QString differs = ServerSchema::difference(schema, ServerSchema::shown(*m_db));
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
    };
    // How long a whole run takes here (the longest of two: the first may be quicker), so that the
    // kills fall all along it and after.
    qint64 longest = 0;
    for (int i = 0; i < 2; ++i) {
        fill();
        QElapsedTimer whole;
        whole.start();
        runWhole();
        longest = std::max(longest, whole.elapsed());
    }
    const qint64 span = std::max<qint64>(200, longest * 3 / 2);

    // Every key and the audit trigger as before each kill. A kill leaves tables ending _vzd_new or
    // _vzd_old; killed between the swap and putting the triggers back, it leaves them on the old
    // tables or kept in vzd_gatilhos_vzd_new: the next Nova Eleição puts all as it was.
    int sawOld = 0;
    int sawNew = 0;
    int sawLeftovers = 0;
    // From the swap's first new table to the drop of the old ones.
    const QString swapBegun = QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                                             "DATABASE() AND TABLE_NAME LIKE '%\\_vzd\\_%'");
    for (int round = 0; round < 20; ++round) {
        fill();
        QProcess child;
        QVERIFY(run(child));
        if (round % 2 == 0) {
            QTest::qWait(int(QRandomGenerator::global()->bounded(span)));
        } else {
            // Every other kill falls within the swap's short part, when there is one: some time after
            // its tables appear.
            while (child.state() == QProcess::Running && value(swapBegun) == QLatin1String("0")) {
                QTest::qWait(1);
            }
            QTest::qWait(int(QRandomGenerator::global()->bounded(100)));
        }
        child.kill();
        child.waitForFinished();
        QTRY_VERIFY_WITH_TIMEOUT(childGone(), 60000);
        const QString seen = mark();
        QVERIFY2(seen == oldMark || seen == newMark, qPrintable(QStringLiteral("round %1: %2").arg(round).arg(seen)));
        const QMap<QString, QString> now = ServerSchema::shown(*m_db);
        const bool leftovers = ServerSchema::swapLeftovers(now);
        const QString differs
            = ServerSchema::differenceBesideSwap(schema, now, seen == newMark && ServerSchema::triggersPending(now));
        QVERIFY2(differs.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(differs)));
        ++(seen == oldMark ? sawOld : sawNew);
        if (leftovers) {
            ++sawLeftovers;
            fill();
            runWhole();
        }
    }
    qInfo("kills that left the old election: %d, the new one: %d, tables of the swap behind: %d", sawOld, sawNew,
          sawLeftovers);
    // Row by row leaves nothing behind; a swap killed half-way does, and must have been seen here.
    QCOMPARE(sawLeftovers > 0, swapping);
}

// An import stopped between its swap and its last check leaves the election before it set aside,
// maybe with votes no safety copy holds: the next import keeps them in a file before it drops them.
void TestMariaDbActions::tablesSetAsideAreKept()
{
    for (const char* table : { "eleitores", "votacao", "turno", "sistema" }) {
        m_db->exec(QStringLiteral("CREATE TABLE %1_vzd_old LIKE %1").arg(QLatin1String(table)));
    }
    m_db->exec("INSERT INTO votacao_vzd_old (SITUACAO, VOTO) VALUES ('VOTO', 'separado')");
    RecordingProgress progress;
    const std::exception_ptr failure = runAction("import", progress);
    QVERIFY2(!failure, qPrintable(messageOf(failure)));
    QCOMPARE(value("SELECT ESCOLA FROM sistema"), QStringLiteral("outra escola"));
    QCOMPARE(value("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
                   "TABLE_NAME LIKE '%\\_vzd\\_%'"),
             QStringLiteral("0"));
    const QStringList files = backups();
    QCOMPARE(files.size(), 2);
    QStringList votes;
    for (const QString& file : files) {
        SqliteConnection copy(m_folder->file("backup/" + file), SQLITE_OPEN_READONLY);
        votes << copy.column("SELECT group_concat(VOTO) FROM votacao WHERE VOTO IS NOT NULL").value(0).toString();
    }
    QVERIFY2(votes.contains(QStringLiteral("separado")), qPrintable(votes.join('|')));
}

void TestMariaDbActions::swapStoppedBeforeTriggersMoved_data()
{
    replacingActionCases();
}

// The connection lost right after the swap, as the triggers were being put back on the swapped-in
// tables: the user is told, and the next Nova Eleição puts every trigger back and keeps the tables
// set aside in a safety copy.
void TestMariaDbActions::swapStoppedBeforeTriggersMoved()
{
    QFETCH(QString, action);
    const QMap<QString, QString> schema = ServerSchema::shown(*m_db);
    QVERIFY(schema.contains("trigger votacao_auditoria"));
    {
        StallingRelay relay;
        relay.cutAfter("DROP TRIGGER");
        QVERIFY(relay.start(m_server.port()));
        ElectionTestDb::writeServerSettings(m_server.host(), relay.port(), m_server.user(), m_server.password(),
                                            m_server.database());
        RecordingProgress progress;
        std::exception_ptr failure;
        QString warning;
        if (action == QLatin1String("import")) {
            failure = runAction(action, progress);
        } else {
            QObject owner;
            NewElection work(&owner);
            failure = onWorker([&](IProgress& p) { warning = work.Run(p); }, progress);
        }
        QVERIFY(relay.cut());
        const QString told = failure ? messageOf(failure) : warning;
        QVERIFY2(told.contains(QStringLiteral("mas os gatilhos das tabelas não puderam ser recriados"))
                     && told.contains(QStringLiteral("Eles serão recriados na próxima importação ou Nova Eleição")),
                 qPrintable(told));
    }
    ElectionTestDb::writeServerSettings(m_server.host(), m_server.port(), m_server.user(), m_server.password(),
                                        m_server.database());
    RecordingProgress progress;
    const std::exception_ptr failure = runAction("new election", progress);
    QVERIFY2(!failure, qPrintable(messageOf(failure)));
    const QString differs = ServerSchema::difference(schema, ServerSchema::shown(*m_db));
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    m_db->exec("INSERT INTO votacao (SITUACAO) VALUES ('VOTO')");
    QCOMPARE(value("SELECT COUNT(*) FROM auditoria WHERE SITUACAO = 'VOTO' AND VOTACAO_ID = 1"), QStringLiteral("1"));
    // The election before the first action: in its safety copy and in the one made of the tables it set aside.
    int withVotes = 0;
    for (const QString& file : backups()) {
        SqliteConnection copy(m_folder->file("backup/" + file), SQLITE_OPEN_READONLY);
        withVotes += copy.column("SELECT COUNT(*) FROM votacao").value(0).toInt() == 5 ? 1 : 0;
    }
    QCOMPARE(withVotes, 2);
}

void TestMariaDbActions::largeValuesAndLostConnection_data()
{
    QTest::addColumn<QList<int>>("photos"); // bytes of each photo in the picked file, from the server's limit
    QTest::addColumn<QByteArray>("cutAt"); // the statement whose answer the network loses
    QTest::addColumn<QString>("refusal"); // the words of the message, split by |; empty when loaded
    constexpr int Limit = 1024 * 1024; // max_allowed_packet here
    QTest::newRow("a value just under the limit") << QList<int> { Limit - 4096 } << QByteArray() << "";
    QTest::newRow("values that together pass the limit")
        << QList<int> { Limit / 2, Limit / 2, Limit / 2 } << QByteArray() << "";
    QTest::newRow("a value over the limit")
        << QList<int> { 1000, Limit } << QByteArray()
        << "escolhido.sqlite|\"FOTO\"|\"fotos_eleitores\"|na linha de ID = 2|max_allowed_packet|Nada foi "
           "alterado|administrador";
    QTest::newRow("connection lost while loading")
        << QList<int> { 1000, 1000 } << QByteArray("INSERT INTO `fotos_eleitores_vzd_new`")
        << "escolhido.sqlite não foi importado|continua como estava|Verifique a rede";
    // The swap was done: the import goes on to its end, markers included.
    QTest::newRow("connection lost at the swap") << QList<int> { 1000 } << QByteArray("RENAME TABLE `") << "";
}

// Values near the server's packet limit (set low here), and a connection the network cuts after
// the server ran a statement: the outcome told is the server's, and no new table is left there.
void TestMariaDbActions::largeValuesAndLostConnection()
{
    QFETCH(QList<int>, photos);
    QFETCH(QByteArray, cutAt);
    QFETCH(QString, refusal);
    const QString limitBefore = value("SELECT @@GLOBAL.max_allowed_packet");
    QVERIFY2(m_server.adminSql("SET GLOBAL max_allowed_packet = 1048576"), qPrintable(m_server.error()));
    const auto restore = qScopeGuard([&] { m_server.adminSql("SET GLOBAL max_allowed_packet = " + limitBefore); });
    QString rows;
    qint64 bytes = 0;
    for (int i = 0; i < photos.size(); ++i) {
        rows += QStringLiteral("insert into fotos_eleitores (ID, RA, FOTO) values (%1, '%1', randomblob(%2));")
                    .arg(i + 1)
                    .arg(photos.at(i));
        bytes += photos.at(i);
    }
    ElectionImport work(pickedElection(rows));
    QVERIFY(m_folder->write("Apuracao.txt", "apuração do arquivo"));
    QVERIFY(putMarker("vka", "apuração anterior"));
    StallingRelay relay;
    relay.cutAfter(cutAt);
    QVERIFY(relay.start(m_server.port()));
    ElectionTestDb::writeServerSettings(m_server.host(), relay.port(), m_server.user(), m_server.password(),
                                        m_server.database());

    RecordingProgress progress;
    const std::exception_ptr failure = onWorker([&](IProgress& p) { work.Run(p); }, progress);
    QCOMPARE(relay.cut(), !cutAt.isEmpty());
    QCOMPARE(value("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
                   "TABLE_NAME LIKE '%\\_vzd\\_%'"),
             QStringLiteral("0"));
    QFile marker(markerPath("vka"));
    QVERIFY(marker.open(QIODevice::ReadOnly));
    if (refusal.isEmpty()) {
        QVERIFY2(!failure, qPrintable(messageOf(failure)));
        QCOMPARE(value("SELECT ESCOLA FROM sistema"), QStringLiteral("outra escola"));
        QCOMPARE(value("SELECT COUNT(*) FROM fotos_eleitores").toInt(), photos.size());
        QCOMPARE(value("SELECT COALESCE(SUM(LENGTH(FOTO)), 0) FROM fotos_eleitores").toLongLong(), bytes);
        QCOMPARE(backups().size(), 1);
        QCOMPARE(QString::fromUtf8(marker.readAll()), QStringLiteral("apuração do arquivo"));
        return;
    }
    const QString message = messageOf(failure);
    qInfo("%s", qPrintable(message));
    for (const QString& part : refusal.split('|')) {
        QVERIFY2(message.contains(part), qPrintable(message));
    }
    QCOMPARE(value("SELECT ESCOLA FROM sistema"), QStringLiteral("escola"));
    QCOMPARE(QString::fromUtf8(marker.readAll()), QStringLiteral("apuração anterior"));
    // A refused file is refused before the safety copy; a lost connection comes after it.
    QCOMPARE(backups().size(), cutAt.isEmpty() ? 0 : 1);
}

void TestMariaDbActions::pickedFileWrittenMeanwhile_data()
{
    SqliteWriter::journalModeCases();
}

// As on the SQLite road: another program sets the first and the last photo of the picked file to one
// new value in each of its transactions while the file is imported to the server again and again;
// the server never gets the two from two different transactions. A refusal says so in Portuguese.
void TestMariaDbActions::pickedFileWrittenMeanwhile()
{
    QFETCH(QString, journal);
    constexpr int Photos = 40000; // about 5 MB: many chunks of the copy
    constexpr int Imports = 4;
    const QString picked = m_folder->file("escolhido/eleicao.sqlite");
    QVERIFY(makeElectionDb(picked, QStringLiteral("NOVO"), Photos));
    const QString pair = QStringLiteral("WHERE ID IN (1, %1)").arg(Photos);
    SqliteWriter writer(picked, journal, QStringLiteral("UPDATE fotos_eleitores SET RA = '%1' ") + pair);
    QVERIFY2(writer.isWriting(), qPrintable(writer.output()));
    int imported = 0;
    for (int i = 0; i < Imports; ++i) {
        RecordingProgress progress;
        ElectionImport work(picked);
        const QString failure = messageOf(onWorker([&](IProgress& p) { work.Run(p); }, progress));
        if (!failure.isEmpty()) {
            QVERIFY2(failure.contains(QStringLiteral("por outro programa")), qPrintable(failure));
            continue;
        }
        ++imported;
        QCOMPARE(value(QStringLiteral("SELECT COUNT(*) FROM fotos_eleitores ") + pair), QStringLiteral("2"));
        QCOMPARE(value(QStringLiteral("SELECT COUNT(DISTINCT RA) FROM fotos_eleitores ") + pair), QStringLiteral("1"));
    }
    QVERIFY2(writer.isWriting(), qPrintable(writer.output()));
    QVERIFY(imported > 0);
}

// Runs from a private copy: the markers live beside the executable.
VIRAVOZEDAVEROV_TEST_MAIN_FROM_PRIVATE_COPY(TestMariaDbActions, MARIADB_ACTIONS_PRIVATE_COPY)
#include "TestMariaDbActions.moc"

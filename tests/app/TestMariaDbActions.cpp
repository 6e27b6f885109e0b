#include "ElectionTestDb.h"
#include "MariaDbServer.h"
#include "TestCommon.h"
#include "app/ViraVozedaverovFormInicial.h"
#include "backup/ViraVozedaverovBackup.h"
#include "platform/MariaDbSchema.h"
#include "platform/SqliteConnection.h"
#include "support/Rezuv13FilesDFUtils.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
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
    void exportarWritesServerElection();
    void importarReplacesServerElection();
    void importarRefusesFileThatIsNoElection();
    void importarWithServerUnreachable();
    void windowsAnswerWhileServerWaits_data();
    void windowsAnswerWhileServerWaits();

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
    // "Importar" with picked chosen: Yes to the question, the file in the dialog, Ok to the outcome.
    void importFrom(QWidget& form, const QString& picked)
    {
        m_answerer->press(QMessageBox::Yes);
        pick(picked);
        m_answerer->press(QMessageBox::Ok);
        click(&form, "BitBtnImportar");
        QTRY_COMPARE(m_answerer->pending(), 0);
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
    QTest::addColumn<int>("filesAfter");
    // The voters are reset before the votes' row is met: they must come back.
    QTest::newRow("Nova Eleição, a vote's row locked past the bound")
        << false << "BitBtnLimparVotos"
        << QStringList { "BEGIN", "SELECT * FROM votacao WHERE ID = 4 FOR UPDATE" } << "COMMIT"
        << QStringList { "Outro computador está usando a eleição",
                         "Feche a Vavo Dizoviz em todos os computadores e tente novamente.", "Nada foi alterado." }
        << 1;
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
    QFETCH(int, filesAfter);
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
    // Nova Eleição's safety copy, made before; no export file.
    QCOMPARE(backups().size(), filesAfter);
    if (filesAfter == 1) {
        QVERIFY2(box.text.contains(backups().constFirst()), qPrintable(box.text));
    }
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

void TestMariaDbActions::importarRefusesFileThatIsNoElection()
{
    const QString picked = m_folder->file("outro.sqlite");
    {
        SqliteConnection file(picked, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        file.exec("create table fotos (ID integer primary key)");
    }
    TFormBackup& form = static_cast<TFormBackup&>(TFormBackup::New(m_window.get()));
    importFrom(form, picked);
    QCOMPARE(m_answerer->seen().last().icon, QMessageBox::Critical);
    QVERIFY2(m_answerer->seen().last().text.contains("sistema"), qPrintable(m_answerer->seen().last().text));
    QCOMPARE(value("SELECT ESCOLA FROM sistema"), QStringLiteral("escola"));
    QCOMPARE(backups(), QStringList {});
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
    const QString picked = m_folder->file("escolhido.sqlite");
    QVERIFY(ElectionTestDb::runSql(
        picked, ElectionTestDb::schema() + "insert into sistema (ESCOLA) values ('outra escola');"));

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

// Runs from a private copy: the markers live beside the executable.
VIRAVOZEDAVEROV_TEST_MAIN_FROM_PRIVATE_COPY(TestMariaDbActions, MARIADB_ACTIONS_PRIVATE_COPY)
#include "TestMariaDbActions.moc"

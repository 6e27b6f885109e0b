// The actions below the windows, run as the windows run them: on a worker thread of their own,
// with no window to show anything. Each outcome as the user would later read it from the files.
#include "ElectionTestDb.h"
#include "ServiceRun.h"
#include "PrivateMounts.h"
#include "TestCommon.h"
#include "actions/ElectionCleanup.h"
#include "actions/ElectionEngine.h"
#include "actions/ElectionExport.h"
#include "actions/ElectionImport.h"
#include "actions/NewElection.h"
#include "actions/SafetyCopy.h"
#include "base/Exception.h"
#include "db/Rezuv13FilesCheckConfig.h"
#include "db/OneReadPerAction.h"
#include "db/ToolSettings.h"
#include "support/Rezuv13FilesDFUtils.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMutex>
#include <QPushButton>
#include <QThread>
#include <QtTest>
#include <exception>
#include <functional>
#include <memory>

namespace {
    // Messages Qt gives when an object is used from the wrong thread.
    QStringList g_threadWarnings;
    QtMessageHandler g_previousHandler = nullptr;
    void recordThreadWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (message.contains(QLatin1String("thread"), Qt::CaseInsensitive)
            || message.contains(QLatin1String("Cannot create children"))) {
            g_threadWarnings << message;
        }
        g_previousHandler(type, context, message);
    }

    QStringList backups()
    {
        return QDir(QStringLiteral("backup")).entryList({ QStringLiteral("*.sqlite") }, QDir::Files, QDir::Name);
    }
} // namespace

class TestElectionActions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void newElection_data();
    void newElection();
    void exportElection_data();
    void exportElection();
    void importElection_data();
    void importElection();
    void cleanup_data();
    void cleanupLastClosingRow_data() { cleanup_data(); }
    void cleanupLastClosingRow();
    void settingsCheckedOncePerAction();
    void noCommittedVoteLost_data();
    void noCommittedVoteLost();
    void failureSaysWhatToDo_data();
    void failureSaysWhatToDo();
    void pickedFileWrittenMeanwhile_data();
    void pickedFileWrittenMeanwhile();

private:
    std::unique_ptr<TestFolder> m_folder;
    QString m_database;
    std::unique_ptr<TestDb> m_db;
    std::unique_ptr<QObject> m_owner;
    PrivateMounts m_mounts;
};

void TestElectionActions::initTestCase()
{
    g_previousHandler = qInstallMessageHandler(recordThreadWarnings);
}

void TestElectionActions::init()
{
    m_folder = std::make_unique<TestFolder>();
    m_database = ElectionTestDb::create();
    QVERIFY(!m_database.isEmpty());
    QVERIFY(ElectionTestDb::writeSettings(m_database));
    m_db = std::make_unique<TestDb>(m_database);
    QVERIFY(m_db->exec(QStringLiteral("insert into eleitores (RA, NOME, VOTOU) values ('1', 'Ana', 'SIM'), "
                                      "('2', 'Bruno', 'SIM'); insert into turno (DESCRICAO) values ('primeiro');"
                                      "insert into sistema (ID, VERSAO) values (1, 'ATUAL')")));
    for (const char* situation : { "INICIADA", "ENCERRADA", "VOTO", "ENCERRADA", "VOTO" }) {
        QVERIFY(ElectionTestDb::addVote(*m_db, QStringLiteral("1"), QString::fromLatin1(situation)) > 0);
    }
    QVERIFY(putMarker("vka", "apuracao") && putMarker("vkz", "zeresima"));
    m_owner = std::make_unique<QObject>();
    g_threadWarnings.clear();
}

void TestElectionActions::cleanup()
{
    // Nothing of the work reached for an object of the windows' thread.
    QCOMPARE(g_threadWarnings, QStringList());
    m_mounts.undo();
    m_owner.reset();
    m_db.reset();
    m_folder.reset();
    QFile::remove(markerPath("vka"));
    QFile::remove(markerPath("vkz"));
}

void TestElectionActions::newElection_data()
{
    QTest::addColumn<QString>("before"); // run on the database first
    QTest::addColumn<QString>("readLockAt"); // another connection starts reading at this step and keeps reading
    QTest::addColumn<int>("readLockAtTime"); // ... the how-manieth time the step is reported
    QTest::addColumn<QString>("failure"); // part of the message; empty: it succeeds
    QTest::addColumn<QString>("warning"); // part of the warning the user reads; empty: none
    QTest::addColumn<QString>("votersAfter");
    QTest::addColumn<QString>("votesAfter");
    QTest::addColumn<bool>("markersAfter");
    QTest::addColumn<int>("safetyCopies");
    const QString clearing = QStringLiteral("Limpando a votação…");
    const QString compacting = QStringLiteral("Compactando o banco de dados…");
    QTest::newRow("whole election") << QString() << QString() << 0 << QString() << QString() << "NAO,NAO" << "0"
                                    << false << 1;
    // A statement that fails undoes the ones before it: the election, the markers and the copy
    // made first stay, and the message says so.
    QTest::newRow("no round table") << "drop table turno" << QString() << 0 << "turno" << QString() << "SIM,SIM"
                                    << "5" << true << 1;
    // The voting program reading the election once the voters were reset: nothing is half-wiped.
    QTest::newRow("read lock taken after the voters were reset")
        << QString() << clearing << 2 << "database is locked" << QString() << "SIM,SIM" << "5" << true << 1;
    // Only the compaction fails: the election is cleared, its markers go, the user is warned.
    QTest::newRow("read lock kept through the compaction")
        << QString() << compacting << 1 << QString() << "não pôde ser compactado" << "NAO,NAO" << "0" << false << 1;
    // Without the safety copy nothing changes.
    QTest::newRow("backup folder is a file") << "" << QString() << 0 << "A cópia de segurança não foi feita; nada foi alterado."
                                             << QString() << "SIM,SIM" << "5" << true << 0;
}

void TestElectionActions::newElection()
{
    QFETCH(QString, before);
    QFETCH(QString, readLockAt);
    QFETCH(int, readLockAtTime);
    QFETCH(QString, failure);
    QFETCH(QString, warning);
    QFETCH(QString, votersAfter);
    QFETCH(QString, votesAfter);
    QFETCH(bool, markersAfter);
    QFETCH(int, safetyCopies);
    if (!before.isEmpty()) {
        QVERIFY(m_db->exec(before));
    }
    if (QByteArray(QTest::currentDataTag()) == "backup folder is a file") {
        QVERIFY(m_folder->write(QStringLiteral("backup"), "not a folder"));
    }
    RecordingProgress progress;
    std::unique_ptr<TestDb> reader;
    bool reading = false;
    progress.onStep = [&](const QStringList& soFar) {
        if (!reader && !readLockAt.isEmpty() && soFar.last() == readLockAt && soFar.count(readLockAt) == readLockAtTime) {
            reader = std::make_unique<TestDb>(m_database);
            reading = reader->exec(QStringLiteral("begin; select count(*) from eleitores"));
        }
    };
    NewElection action(m_owner.get());
    QString warned;
    const QString message = messageOf(onWorker([&](IProgress& p) { warned = action.Run(p); }, progress));
    QCOMPARE(reading, !readLockAt.isEmpty());
    reader.reset();

    QVERIFY2(failure.isEmpty() ? message.isEmpty() : message.contains(failure), qPrintable(message));
    QVERIFY2(warning.isEmpty() ? warned.isEmpty() : warned.contains(warning), qPrintable(warned));
    QCOMPARE(m_db->value(QStringLiteral("select group_concat(VOTOU) from eleitores")), votersAfter);
    QCOMPARE(m_db->value(QStringLiteral("select count(*) from votacao")), votesAfter);
    QCOMPARE(QFile::exists(markerPath("vka")), markersAfter);
    QCOMPARE(QFile::exists(markerPath("vkz")), markersAfter);
    QCOMPARE(int(QFileInfo(QStringLiteral("backup")).isDir() ? backups().size() : 0), safetyCopies);
    if (!failure.isEmpty() && safetyCopies == 1) {
        // The user learns that nothing changed and where the copy just made is.
        QVERIFY2(message.contains(QStringLiteral("Nada foi alterado. A cópia de segurança feita antes está em "))
                     && message.contains(backups().constFirst()),
                 qPrintable(message));
    }
    if (failure.isEmpty()) {
        // Compacted once, after the statements.
        QCOMPARE(progress.steps().count(QStringLiteral("Compactando o banco de dados…")), 1);
        QCOMPARE(progress.steps().last(), QStringLiteral("Compactando o banco de dados…"));
        QVERIFY(progress.steps().contains(QStringLiteral("Limpando a votação…")));
    }
}

void TestElectionActions::exportElection_data()
{
    QTest::addColumn<bool>("databaseThere");
    QTest::newRow("database there") << true;
    QTest::newRow("database missing") << false;
}

void TestElectionActions::exportElection()
{
    QFETCH(bool, databaseThere);
    // "Exportar" copies the database beside the executable.
    const QString besideExe = markerPath("database.sqlite");
    QFile::remove(besideExe);
    if (databaseThere) {
        QVERIFY(makeElectionDb(besideExe, QStringLiteral("EXPORTADO"), 20));
    }
    RecordingProgress progress;
    QString written;
    const QString message = messageOf(onWorker([&](IProgress& p) { written = ElectionExport::Run(p); }, progress));
    QFile::remove(besideExe);
    if (databaseThere) {
        QCOMPARE(message, QString());
        QCOMPARE(describeDb(written), QStringLiteral("EXPORTADO 20 ok"));
        QCOMPARE(QFileInfo(written).fileName(),
                 QStringLiteral("expo-") + SafetyCopy::Stamp() + QStringLiteral("-database.sqlite"));
    } else {
        // A failure, never a file that looks like a backup.
        QVERIFY(!message.isEmpty());
        QCOMPARE(backups(), QStringList());
    }
}

void TestElectionActions::importElection_data()
{
    QTest::addColumn<QString>("picked"); // "good", "no election", "no settings", "big marker", "unknown protocol"
    QTest::addColumn<int>("refusal"); // 0 a failure, 1 refused and the window stays, 2 refused and it closes; -1 none
    QTest::addColumn<QString>("databaseAfter");
    QTest::newRow("a whole election") << "good" << -1 << "NOVO 30 ok";
    QTest::newRow("a file that is no election") << "no election" << 2 << "ATUAL 1 ok";
    QTest::newRow("the voting program's settings missing") << "no settings" << 1 << "ATUAL 1 ok";
    QTest::newRow("a marker text too large") << "big marker" << 0 << "ATUAL 1 ok";
    // The connection's failure comes before the file's: the window stays for another try.
    QTest::newRow("an unknown protocol, a file that is no election") << "unknown protocol" << 1 << "ATUAL 1 ok";
    // The election's own file is judged like any other.
    QTest::newRow("the election's own file, without sistema")
        << "itself without sistema" << 2 << "unreadable: no such table: sistema";
}

void TestElectionActions::importElection()
{
    QFETCH(QString, picked);
    QFETCH(int, refusal);
    QFETCH(QString, databaseAfter);
    // The import replaces the database beside the executable.
    const QString database = markerPath("database.sqlite");
    QVERIFY(makeElectionDb(database, QStringLiteral("ATUAL"), 0));
    const QString file = m_folder->file(QStringLiteral("pendrive/eleicao.sqlite"));
    QVERIFY(QDir().mkpath(m_folder->file(QStringLiteral("pendrive"))));
    if (picked == QLatin1String("no election") || picked == QLatin1String("unknown protocol")) {
        QVERIFY(ElectionTestDb::runSql(file, QStringLiteral("create table outra (ID integer primary key)")));
    } else {
        QVERIFY(makeElectionDb(file, QStringLiteral("NOVO"), 30));
    }
    QVERIFY(m_folder->write(QStringLiteral("pendrive/Apuracao.txt"), "apuracao nova"));
    if (picked == QLatin1String("no settings")) {
        QVERIFY(QFile::remove(QStringLiteral("config/Tulm.config")));
    }
    if (picked == QLatin1String("unknown protocol")) {
        QVERIFY(ElectionTestDb::writeToolSettings(m_database, QStringLiteral("sqlite3")));
    }
    if (picked == QLatin1String("big marker")) {
        QVERIFY(m_folder->write(QStringLiteral("pendrive/Zeresima.txt"),
                                QByteArray(ElectionImport::MaxMarkerBytes + 1, 'z')));
    }
    const QByteArray pickedBytes = m_folder->read(QStringLiteral("pendrive/eleicao.sqlite"));
    const bool itself = picked == QLatin1String("itself without sistema");
    if (itself) {
        QVERIFY(ElectionTestDb::runSql(database, QStringLiteral("drop table sistema")));
    }

    RecordingProgress progress;
    ElectionImport action(itself ? database : file);
    const std::exception_ptr failure = onWorker([&](IProgress& p) { action.Run(p); }, progress);
    int seen = -1;
    try {
        if (failure) {
            std::rethrow_exception(failure);
        }
    } catch (const ImportRefused& refused) {
        seen = refused.closesWindow() ? 2 : 1;
    } catch (const std::exception&) {
        seen = 0;
    }
    const QString describedAfter = describeDb(database);
    QFile::remove(database);
    QCOMPARE(seen, refusal);
    QCOMPARE(describedAfter, databaseAfter);
    QCOMPARE(m_folder->read(QStringLiteral("pendrive/eleicao.sqlite")), pickedBytes);
    const QByteArray tally = [] {
        QFile marker(markerPath("vka"));
        return marker.open(QIODevice::ReadOnly) ? marker.readAll() : QByteArray();
    }();
    QCOMPARE(tally, QByteArray(refusal == -1 ? "apuracao nova" : "apuracao"));
    // A safety copy exactly when the election was replaced.
    QCOMPARE(backups().size(), refusal == -1 ? 1 : 0);
    // A refused setting is told before the picked file is copied.
    if (refusal == 1) {
        QVERIFY2(!progress.steps().contains(QStringLiteral("Copiando o arquivo escolhido…")),
                 qPrintable(progress.steps().join('|')));
    }
    if (refusal == -1) {
        QVERIFY(progress.steps().contains(QStringLiteral("Verificando o arquivo escolhido…")));
    }
}

void TestElectionActions::cleanup_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("votesAfter");
    QTest::newRow("two closing rows: the last goes") << QString() << "1,2,3,5";
    QTest::newRow("no closing row: nothing goes") << "delete from votacao where SITUACAO = 'ENCERRADA'"
                                                  << "1,3,5";
}

void TestElectionActions::cleanupLastClosingRow()
{
    QFETCH(QString, before);
    QFETCH(QString, votesAfter);
    if (!before.isEmpty()) {
        QVERIFY(m_db->exec(before));
    }
    const OneReadPerAction oneRead;
    ElectionCleanup action(m_owner.get());
    action.RemoveTallyMarker();
    action.CheckSettings();
    RecordingProgress progress;
    bool done = false;
    QCOMPARE(messageOf(onWorker([&](IProgress& p) { done = action.Run(p); }, progress)), QString());
    QVERIFY(done);
    QCOMPARE(ElectionTestDb::voteIds(*m_db), votesAfter);
    QVERIFY(!QFile::exists(markerPath("vka")));
    QVERIFY(QFile::exists(markerPath("vkz")));
}

// The settings dialog opens at most once per click, even when its "Gravar" failed and the file is
// still missing.
void TestElectionActions::settingsCheckedOncePerAction()
{
    QVERIFY(QFile::remove(ElectionTestDb::toolSettingsFile()));
    ModalAnswerer answers;
    int dialogs = 0;
    const auto failedGravar = [&] {
        // No protocol chosen: "Gravar" refuses, after which the dialog may be closed.
        answers.then([&dialogs](QWidget* dialog) {
            ++dialogs;
            dialog->findChild<QComboBox*>(QStringLiteral("ComboBoxProtocolo"))->setCurrentIndex(-1);
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("ButtonGravar")), Qt::LeftButton);
        });
        answers.press(QMessageBox::Ok);
        answers.closeWindow();
    };
    failedGravar();
    {
        const OneReadPerAction oneRead;
        TFilesCheckConfig::New()->Check(TFilesDFUtils::New()->GetExeNameConfig());
        TFilesCheckConfig::New()->Check(TFilesDFUtils::New()->GetExeNameConfig());
    }
    QCOMPARE(dialogs, 1);
    QVERIFY(!QFile::exists(ElectionTestDb::toolSettingsFile()));
    // The next click asks again.
    failedGravar();
    TFilesCheckConfig::New()->Check(TFilesDFUtils::New()->GetExeNameConfig());
    QCOMPARE(dialogs, 2);
    QCOMPARE(answers.unexpected().size(), 0);
}

void TestElectionActions::noCommittedVoteLost_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("journal");
    for (const char* action : { "import", "new election" }) {
        for (const char* journal : { "delete", "wal" }) {
            QTest::addRow("%s, %s journal", action, journal) << action << journal;
        }
    }
}

// A voting computer tries a vote at every report of every copy of the action, and each vote it
// saw committed must afterwards be in the election or in the safety copy.
void TestElectionActions::noCommittedVoteLost()
{
    QFETCH(QString, action);
    QFETCH(QString, journal);
    const bool import = action == QLatin1String("import");
    const QString database = import ? markerPath("database.sqlite") : m_database;
    if (import) {
        QVERIFY(makeElectionDb(database, QStringLiteral("ATUAL"), 20));
        QVERIFY(makeElectionDb(m_folder->file(QStringLiteral("pendrive/eleicao.sqlite")), QStringLiteral("NOVO"), 30));
    }
    m_db.reset();
    {
        TestDb mode(database);
        QCOMPARE(mode.value(QStringLiteral("pragma journal_mode=") + journal), journal);
    }
    // Open all along, as the voting program is: the import cannot put a new file in its place.
    TestDb voter(database);
    QVERIFY(voter.exec(QStringLiteral("pragma busy_timeout=0")));
    QStringList acknowledged;
    int tried = 0;
    RecordingProgress progress;
    progress.onCopyReport = [&](qint64, qint64) {
        const QString vote = QStringLiteral("voto-%1").arg(++tried);
        if (ElectionTestDb::addVote(voter, QStringLiteral("1"), QStringLiteral("VOTO"), vote) > 0) {
            acknowledged << vote;
        }
    };
    std::exception_ptr failure;
    if (import) {
        ElectionImport work(m_folder->file(QStringLiteral("pendrive/eleicao.sqlite")));
        failure = onWorker([&](IProgress& p) { work.Run(p); }, progress);
    } else {
        NewElection work(m_owner.get());
        failure = onWorker([&](IProgress& p) { work.Run(p); }, progress);
    }
    QVERIFY2(!failure, qPrintable(messageOf(failure)));
    progress.onCopyReport = nullptr;
    QVERIFY(tried > 0);
    QCOMPARE(backups().size(), 1);
    QStringList kept;
    for (const QString& file : { database, QStringLiteral("backup/") + backups().constFirst() }) {
        TestDb db(file);
        kept += db.value(QStringLiteral("select group_concat(VOTO, ',') from votacao where VOTO like 'voto-%'"))
                    .split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    for (const QString& vote : acknowledged) {
        QVERIFY2(kept.contains(vote), qPrintable(vote + QStringLiteral(" was committed and is gone; kept: ")
                                                  + kept.join(QLatin1Char(','))));
    }
    if (import) {
        QFile::remove(database);
    }
}

void TestElectionActions::failureSaysWhatToDo_data()
{
    QTest::addColumn<QString>("action"); // "nova eleição" or "importar"
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("says"); // parts of the message, each on its own
    QTest::addColumn<QStringList>("saysNot"); // none of these
    const QStringList noSettings {
        crText({ QStringLiteral("Problema na conexão com banco de dados."), QString(),
                 QStringLiteral("Sem conexão com o banco de dados"),
                 QStringLiteral("Arquivo de configuração para conexão com o banco de dados não encontrado!"),
                 QStringLiteral("Nada foi alterado.") }),
        QStringLiteral("\"Configurar conexão\""), QStringLiteral("--configurar")
    };
    const QString fixIt = QStringLiteral("Corrija o problema indicado acima (por exemplo, ");
    const QStringList noRemedy { fixIt, QStringLiteral("espaço no disco"),
                                 QStringLiteral("permissão de escrita da pasta") };
    // The first time: no settings file yet. The connection failure and how to write the file.
    QTest::newRow("settings file missing, Nova Eleição")
        << "nova eleição"
        << "no settings" << noSettings << QStringList { "A cópia de segurança não foi feita" };
    QTest::newRow("settings file missing, Importar")
        << "importar"
        << "no settings" << noSettings << QStringList { "Não foi possível ler um ou mais elementos" };
    // Nothing to free or to permit: the message names what is missing, and no remedy that misleads.
    QTest::newRow("database file missing")
        << "nova eleição"
        << "no database" << QStringList { QStringLiteral("não foi encontrado") } << noRemedy;
    QTest::newRow("backup folder is a file")
        << "nova eleição"
        << "backup file" << QStringList { QStringLiteral("Não foi possível criar a pasta") } << noRemedy;
    QTest::newRow("no write permission on the backup folder")
        << "nova eleição"
        << "read-only"
        << QStringList { fixIt + QStringLiteral("dê ao usuário que abre a ferramenta permissão de escrita na pasta") }
        << QStringList { "libere espaço" };
    QTest::newRow("backup folder on a full disk")
        << "nova eleição"
        << "full disk" << QStringList { fixIt + QStringLiteral("libere espaço no disco da pasta") }
        << QStringList { "permissão de escrita" };
}

void TestElectionActions::failureSaysWhatToDo()
{
    QFETCH(QString, action);
    QFETCH(QString, fault);
    QFETCH(QStringList, says);
    QFETCH(QStringList, saysNot);
    const QString backup = m_folder->file(QStringLiteral("backup"));
    if (fault == QLatin1String("no settings")) {
        QVERIFY(QFile::remove(ElectionTestDb::toolSettingsFile()));
    } else if (fault == QLatin1String("no database")) {
        QVERIFY(QFile::remove(m_database));
    } else if (fault == QLatin1String("backup file")) {
        QVERIFY(m_folder->write(QStringLiteral("backup"), "not a folder"));
    } else {
        if (!PrivateMounts::available()) {
            QSKIP("needs root for a private mount namespace");
        }
        if (fault == QLatin1String("read-only")) {
            QVERIFY(m_mounts.readOnly(backup));
        } else {
            // Votes enough that half the database's size is many pages: the copy starts and runs out of room.
            QVERIFY(m_db->exec(QStringLiteral("begin")));
            for (int i = 0; i < 200; ++i) {
                QVERIFY(ElectionTestDb::addVote(*m_db, QStringLiteral("2"), QStringLiteral("VOTO"),
                                                QString(1000, QLatin1Char('x')))
                        > 0);
            }
            QVERIFY(m_db->exec(QStringLiteral("commit")));
            QVERIFY(m_mounts.tmpfs(backup, QFileInfo(m_database).size() / 2));
        }
    }
    const QString votesBefore = m_db->value(QStringLiteral("select count(*) from votacao"));

    RecordingProgress progress;
    std::exception_ptr failure;
    std::unique_ptr<NewElection> newElection;
    std::unique_ptr<ElectionImport> import;
    if (action == QLatin1String("importar")) {
        const QString picked = m_folder->file(QStringLiteral("pendrive/eleicao.sqlite"));
        QVERIFY(QDir().mkpath(QFileInfo(picked).absolutePath()));
        QVERIFY(makeElectionDb(picked, QStringLiteral("NOVO"), 3));
        import = std::make_unique<ElectionImport>(picked);
        failure = onWorker([&](IProgress& p) { import->Run(p); }, progress);
        // The settings are missing, not the file wrong: the window stays for another try.
        try {
            if (failure) {
                std::rethrow_exception(failure);
            }
        } catch (const ImportRefused& refused) {
            QVERIFY(!refused.closesWindow());
        } catch (const std::exception& e) {
            QFAIL(qPrintable(QStringLiteral("not a refusal: ") + exceptionMessage(e)));
        }
    } else {
        newElection = std::make_unique<NewElection>(m_owner.get());
        failure = onWorker([&](IProgress& p) { newElection->Run(p); }, progress);
    }
    const QString message = messageOf(failure);
    QVERIFY2(!message.isEmpty(), "no failure");
    for (const QString& part : says) {
        QVERIFY2(message.contains(part), qPrintable(message));
    }
    for (const QString& part : saysNot) {
        QVERIFY2(!message.contains(part), qPrintable(message));
    }
    // Nothing changed, and no copy was left under any name.
    QCOMPARE(m_db->value(QStringLiteral("select group_concat(VOTOU) from eleitores")), QStringLiteral("SIM,SIM"));
    QCOMPARE(m_db->value(QStringLiteral("select count(*) from votacao")), votesBefore);
    QVERIFY(QFile::exists(markerPath("vka")) && QFile::exists(markerPath("vkz")));
    if (QFileInfo(backup).isDir()) {
        QCOMPARE(QDir(backup).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }
}

// Runs from a private copy: the markers and the database live beside the executable; in a mount
// namespace of its own, where it can make a folder read-only or small.
int main(int argc, char** argv)
{
    runFromPrivateCopy(ELECTION_ACTIONS_PRIVATE_COPY, argv);
    // While the program has a single thread, before the application starts.
    PrivateMounts::enter();
    QApplication app(argc, argv);
    TestElectionActions test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

void TestElectionActions::pickedFileWrittenMeanwhile_data()
{
    SqliteWriter::journalModeCases();
}

// Another program sets the first and the last photo of the picked file (pages far apart) to one new
// value in each of its transactions while the file is imported again and again: no import may bring
// in the two as they were in two different transactions. A refusal must say so in Portuguese.
void TestElectionActions::pickedFileWrittenMeanwhile()
{
    QFETCH(QString, journal);
    constexpr int Photos = 40000; // about 5 MB: many chunks of the copy
    constexpr int Imports = 6;
    const QString database = markerPath("database.sqlite");
    QVERIFY(makeElectionDb(database, QStringLiteral("ATUAL"), 20));
    const QString picked = m_folder->file(QStringLiteral("pendrive/eleicao.sqlite"));
    QVERIFY(makeElectionDb(picked, QStringLiteral("NOVO"), Photos));
    const QString pair = QStringLiteral("where ID in (1, %1)").arg(Photos);
    SqliteWriter writer(picked, journal, QStringLiteral("update fotos_eleitores set RA = '%1' ") + pair);
    QVERIFY2(writer.isWriting(), qPrintable(writer.output()));
    const auto written = [&] {
        TestDb db(picked);
        return db.value(QStringLiteral("select max(RA) from fotos_eleitores ") + pair);
    };
    const QString first = written();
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
        TestDb db(database);
        QCOMPARE(db.value(QStringLiteral("select count(distinct RA) from fotos_eleitores ") + pair),
                 QStringLiteral("1"));
        QCOMPARE(db.value(QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
    }
    QVERIFY2(writer.isWriting(), qPrintable(writer.output()));
    QVERIFY(written() != first);
    QVERIFY(imported > 0);
    QFile::remove(database);
}

#include "TestElectionActions.moc"

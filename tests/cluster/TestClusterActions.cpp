// The four server actions on a three-node Galera cluster, the tool's settings on node 1: every node
// ends with the same election, a voting computer on another node is never overrun, and a node that
// lags behind the others never serves old rows.
#include "ElectionTestDb.h"
#include "GaleraCluster.h"
#include "ServiceRun.h"
#include "TestCommon.h"
#include "actions/ElectionCleanup.h"
#include "actions/ElectionExport.h"
#include "actions/ElectionImport.h"
#include "actions/NewElection.h"
#include "db/Rezuv13FilesCheckConfig.h"
#include "db/OneReadPerAction.h"
#include "db/ToolSettings.h"
#include "platform/MariaDbSchema.h"
#include "platform/SqliteConnection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>
#include <limits>
#include <memory>
#include <sqlite3.h>

using namespace Platform;

class TestClusterActions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyNodeAlikeAfterAction_data();
    void everyNodeAlikeAfterAction();
    void votingOnOtherNodeRefused_data();
    void votingOnOtherNodeRefused();
    void laggingNodeRefused_data();
    void laggingNodeRefused();
    void keylessTableNamed();
    void clusterRefusalWorded();
    void largeActionUnderRowLimit_data();
    void largeActionUnderRowLimit();
    void nodeKilledDuringAction_data();
    void nodeKilledDuringAction();

private:
    // A session of the test's own on a node; its reads wait for the whole cluster.
    std::unique_ptr<MariaDbServerSession> on(int node)
    {
        return std::make_unique<MariaDbServerSession>(m_cluster.node(node).connectSettings());
    }
    QString value(MariaDbServerSession& db, const QString& sql) { return db.rows(sql).value(0).value(0).toString(); }
    // A failure the user can read: its first line in Portuguese, not the server's English alone.
    static bool inPortuguese(const QString& message)
    {
        static const QRegularExpression words(QStringLiteral("\\b(não|nó|foi|falha|servidor|eleição|arquivo)\\b"),
                                              QRegularExpression::CaseInsensitiveOption
                                                  | QRegularExpression::UseUnicodePropertiesOption);
        return words.match(message.section(QRegularExpression(QStringLiteral("[\\r\\n]")), 0, 0)).hasMatch();
    }
    // The table list, each table's rows and checksum: what must be alike on every node.
    QString fingerprint(int node)
    {
        const auto db = on(node);
        QStringList parts;
        for (const ServerTable& table : db->tables()) {
            const QString name = serverName(table.name);
            QString checksum;
            // Not a statement the server prepares: read as text.
            db->stream("CHECKSUM TABLE " + name,
                       [&checksum](const char* const* values, const unsigned long*) { checksum = values[1]; });
            parts << table.name + QLatin1Char(' ') + value(*db, "SELECT COUNT(*) FROM " + name) + QLatin1Char(' ')
                    + checksum;
        }
        return parts.join(QLatin1Char('\n'));
    }
    // The test's own sessions on the election at a node, as its administrator sees them.
    int sessionsOn(int node)
    {
        QString count;
        m_cluster.node(node).adminSql("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = 'eleicao' "
                                      "AND USER = 'eleicao_user'",
                                      &count);
        return count.trimmed().toInt();
    }
    // more: SQL run on the file after its tables and rows.
    QString pickedElection(const QString& more = QString())
    {
        const QString picked = m_folder->file("escolhido.sqlite");
        QFile::remove(picked);
        const bool made = ElectionTestDb::runSql(
            picked, QStringLiteral("create table eleitores (ID integer primary key autoincrement, RA text, NOME text, VOTOU text);"
                    "create table votacao (ID integer primary key autoincrement, DATA_HORA text, RA text, VOTO text, "
                    "SITUACAO text);"
                    "create table turno (ID integer primary key autoincrement, DESCRICAO text);"
                    "create table sistema (ID integer primary key autoincrement, NOME text);"
                    "insert into eleitores (RA, NOME, VOTOU) values ('9', 'Zeca', 'NAO');"
                    "insert into sistema (NOME) values ('outra escola');")
                + more);
        return made ? picked : QString();
    }
    // Runs an action as the windows do, on a worker thread; empty: it succeeded. written: the
    // exported file.
    // meanwhile: run on this thread while the action runs.
    QString run(const QString& action, QString* written = nullptr, const QString& picked = QString(),
                const std::function<void(QThread&)>& meanwhile = {})
    {
        RecordingProgress progress;
        QObject owner;
        if (action == QLatin1String("import")) {
            ElectionImport work(picked.isEmpty() ? pickedElection() : picked);
            return messageOf(onWorker([&](IProgress& p) { work.Run(p); }, progress, meanwhile));
        }
        if (action == QLatin1String("new election")) {
            NewElection work(&owner);
            return messageOf(onWorker([&](IProgress& p) { work.Run(p); }, progress, meanwhile));
        }
        if (action == QLatin1String("export")) {
            QString file;
            const QString failure
                = messageOf(onWorker([&](IProgress& p) { file = ElectionExport::Run(p); }, progress, meanwhile));
            if (written) {
                *written = file;
            }
            return failure;
        }
        const OneReadPerAction oneRead;
        ElectionCleanup work(&owner);
        work.RemoveTallyMarker();
        work.CheckSettings();
        bool done = false;
        const QString failure = messageOf(onWorker([&](IProgress& p) { done = work.Run(p); }, progress, meanwhile));
        return failure.isEmpty() && !done ? QStringLiteral("the select failed") : failure;
    }

    // The test's election on node 1: four tables, a few rows, and moreVotes votes besides.
    void makeElection(int moreVotes = 0);
    void waitOthersGone();

    GaleraCluster m_cluster;
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<MariaDbServerSession> m_db; // on node 1, where the settings point
};

void TestClusterActions::initTestCase()
{
    QElapsedTimer started;
    started.start();
    VIRAVOZEDAVEROV_REQUIRE_GALERA(m_cluster);
    qInfo("the cluster took %lld s to form", started.elapsed() / 1000);
    // An account that may hold every table of a node (FLUSH TABLES WITH READ LOCK), made once for all nodes.
    QVERIFY2(m_cluster.node(0).adminSql("CREATE USER 'guarda'@'127.0.0.1' IDENTIFIED BY 'guarda'; "
                                        "GRANT RELOAD ON *.* TO 'guarda'@'127.0.0.1';"),
             qPrintable(m_cluster.node(0).error()));
}

void TestClusterActions::init()
{
    m_folder = std::make_unique<TestFolder>();
    m_db = on(0);
    makeElection();
    waitOthersGone();
    const MariaDbServer& first = m_cluster.node(0);
    ElectionTestDb::writeServerSettings(first.host(), first.port(), first.user(), first.password(), first.database());
    QVERIFY(ElectionTestDb::writeVotingProgramSettings());
}

void TestClusterActions::makeElection(int moreVotes)
{
    m_db->exec("SET SESSION foreign_key_checks = 0");
    for (const ServerTable& table : m_db->tables()) {
        m_db->exec("DROP TABLE " + serverName(table.name));
    }
    m_db->exec("SET SESSION foreign_key_checks = 1");
    for (const char* sql : {
             "CREATE TABLE eleitores (ID int NOT NULL AUTO_INCREMENT PRIMARY KEY, RA varchar(20), NOME varchar(100), "
             "VOTOU varchar(3))",
             "CREATE TABLE votacao (ID int NOT NULL AUTO_INCREMENT PRIMARY KEY, DATA_HORA datetime, RA varchar(20), "
             "VOTO varchar(20), SITUACAO varchar(20))",
             "CREATE TABLE turno (ID int NOT NULL AUTO_INCREMENT PRIMARY KEY, DESCRICAO varchar(50))",
             "CREATE TABLE sistema (ID int NOT NULL AUTO_INCREMENT PRIMARY KEY, NOME varchar(50))",
             // The same rows every time, numbered here: the cluster's numbering follows its size.
             "INSERT INTO eleitores (ID, RA, NOME, VOTOU) VALUES (1, '1', 'Ana', 'SIM'), (2, '2', 'Bruno', 'NAO'), "
             "(3, '3', 'Célia \U0001F600', 'SIM')",
             "INSERT INTO votacao (ID, DATA_HORA, SITUACAO) VALUES (1, '2026-10-01 07:00:00', 'INICIADA'), "
             "(2, '2026-10-01 07:10:00', 'ENCERRADA'), (3, '2026-10-01 07:20:00', 'VOTO'), "
             "(4, '2026-10-01 07:30:00', 'ENCERRADA'), (5, '2026-10-01 07:40:00', 'VOTO')",
             "INSERT INTO turno (ID, DESCRICAO) VALUES (1, 'primeiro'), (2, 'segundo')",
             "INSERT INTO sistema (ID, NOME) VALUES (1, 'escola')",
         }) {
        m_db->exec(QString::fromUtf8(sql));
    }
    if (moreVotes > 0) {
        m_db->exec(QStringLiteral("INSERT INTO votacao (ID, DATA_HORA, RA, VOTO, SITUACAO) SELECT seq + 5, "
                                  "'2026-10-01 08:00:00', seq, 'chapa 1', 'VOTO' FROM seq_1_to_%1")
                       .arg(moreVotes));
    }
}

void TestClusterActions::waitOthersGone()
{
    // A session an earlier test closed on another node may still be ending there: the tool would
    // rightly take it for a voting computer.
    for (int node = 1; node < GaleraCluster::Size; ++node) {
        QTRY_COMPARE_WITH_TIMEOUT(sessionsOn(node), 0, 30000);
    }
}

void TestClusterActions::cleanup()
{
    // A kill test that failed half-way left its node down: the next tests need all three.
    for (int node = 0; node < GaleraCluster::Size; ++node) {
        if (!m_cluster.node(node).isRunning()) {
            QVERIFY2(m_cluster.restart(node), qPrintable(m_cluster.error()));
        }
    }
    m_db.reset();
    m_folder.reset();
    QFile::remove(markerPath("vka"));
}

void TestClusterActions::everyNodeAlikeAfterAction_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("Exportar") << "export";
    QTest::newRow("Importar") << "import";
    QTest::newRow("Nova Eleição") << "new election";
    QTest::newRow("LIMPEZA") << "cleanup";
}

// Each action with the settings on node 1 does what it does on one server, and every node then
// holds the same tables, rows and checksums.
void TestClusterActions::everyNodeAlikeAfterAction()
{
    QFETCH(QString, action);
    const QString votesBefore = value(*m_db, "SELECT GROUP_CONCAT(ID ORDER BY ID) FROM votacao");
    const QString lastClosing = value(*m_db, "SELECT MAX(ID) FROM votacao WHERE SITUACAO = 'ENCERRADA'");
    QString written;
    QCOMPARE(run(action, &written), QString());

    if (action == QLatin1String("export")) {
        SqliteConnection copy(written, SQLITE_OPEN_READONLY);
        QCOMPARE(copy.column("SELECT COUNT(*) FROM votacao"), QList<QVariant> { 5LL });
        QCOMPARE(copy.column("SELECT NOME FROM eleitores ORDER BY ID").value(2).toString(),
                 QStringLiteral("Célia \U0001F600"));
    } else if (action == QLatin1String("import")) {
        QCOMPARE(value(*m_db, "SELECT NOME FROM sistema"), QStringLiteral("outra escola"));
        QCOMPARE(value(*m_db, "SELECT GROUP_CONCAT(NOME) FROM eleitores"), QStringLiteral("Zeca"));
    } else if (action == QLatin1String("new election")) {
        QCOMPARE(value(*m_db, "SELECT GROUP_CONCAT(VOTOU ORDER BY ID) FROM eleitores"), QStringLiteral("NAO,NAO,NAO"));
        QCOMPARE(value(*m_db, "SELECT COUNT(*) FROM votacao"), QStringLiteral("0"));
        // The numbering starts again at the node's own offset in the cluster's interleaving, not at 1.
        m_db->exec("INSERT INTO votacao (SITUACAO) VALUES ('INICIADA')");
        QCOMPARE(value(*m_db, "SELECT ID FROM votacao"), value(*m_db, "SELECT @@auto_increment_offset"));
    } else {
        QStringList left = votesBefore.split(QLatin1Char(','));
        left.removeOne(lastClosing);
        QCOMPARE(value(*m_db, "SELECT GROUP_CONCAT(ID ORDER BY ID) FROM votacao"), left.join(QLatin1Char(',')));
    }
    const QString expected = fingerprint(0);
    QVERIFY(!expected.isEmpty());
    for (int node = 1; node < GaleraCluster::Size; ++node) {
        QCOMPARE(fingerprint(node), expected);
    }
}

void TestClusterActions::votingOnOtherNodeRefused_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("Importar") << "import";
    QTest::newRow("Nova Eleição") << "new election";
}

// A voting computer on node 2, in the middle of a vote, while the action starts on node 1: the
// action is refused before anything is written, and the vote commits.
void TestClusterActions::votingOnOtherNodeRefused()
{
    QFETCH(QString, action);
    const auto voting = on(1);
    voting->exec("START TRANSACTION");
    voting->exec("INSERT INTO votacao (DATA_HORA, RA, VOTO, SITUACAO) VALUES (NOW(), '2', 'chapa 1', 'VOTO')");
    voting->exec("UPDATE eleitores SET VOTOU = 'SIM' WHERE RA = '2'");
    const QString before = fingerprint(0);

    const QString refusal = run(action);
    QVERIFY2(refusal.contains(QStringLiteral("A eleição no servidor está aberta em outro computador"))
                 && refusal.contains(QStringLiteral("no nó 127.0.0.1:%1").arg(m_cluster.node(1).port())),
             qPrintable(refusal));
    QCOMPARE(fingerprint(0), before);
    QCOMPARE(QDir(m_folder->file("backup")).entryList({ "*.sqlite" }, QDir::Files), QStringList());

    voting->exec("COMMIT");
    for (int node = 0; node < GaleraCluster::Size; ++node) {
        const auto db = on(node);
        QCOMPARE(value(*db, "SELECT COUNT(*) FROM votacao WHERE VOTO = 'chapa 1'"), QStringLiteral("1"));
        QCOMPARE(value(*db, "SELECT GROUP_CONCAT(VOTOU ORDER BY ID) FROM eleitores"), QStringLiteral("SIM,SIM,SIM"));
    }
}

void TestClusterActions::laggingNodeRefused_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("readLock"); // FLUSH TABLES WITH READ LOCK held on node 1; else wsrep_desync
    QTest::newRow("Exportar, node 1 held by a read lock") << "export" << true;
    QTest::newRow("LIMPEZA, node 1 held by a read lock") << "cleanup" << true;
    QTest::newRow("Exportar, node 1 desynchronised") << "export" << false;
    QTest::newRow("LIMPEZA, node 1 desynchronised") << "cleanup" << false;
}

// Node 1 out of step with the others while a vote comes in on node 2: the action sees that vote
// or refuses, saying what to do; it never works on the rows node 1 still shows.
void TestClusterActions::laggingNodeRefused()
{
    QFETCH(QString, action);
    QFETCH(bool, readLock);
    // Connected now: LIMPEZA keeps its connection for the whole run, as the tool does.
    m_db.reset();
    std::unique_ptr<MariaDbServerSession> guard;
    if (readLock) {
        Platform::ZConnectSettings settings = m_cluster.node(0).connectSettings();
        settings.user = QStringLiteral("guarda");
        settings.password = QStringLiteral("guarda");
        settings.database.clear();
        guard = std::make_unique<MariaDbServerSession>(settings);
        guard->exec("FLUSH TABLES WITH READ LOCK");
    } else {
        QVERIFY(m_cluster.node(0).adminSql("SET GLOBAL wsrep_desync = ON"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_cluster.status(0, "wsrep_local_state_comment"), QStringLiteral("Donor/Desynced"), 60000);
    {
        const auto voting = on(1);
        voting->exec("INSERT INTO votacao (DATA_HORA, SITUACAO) VALUES (NOW(), 'ENCERRADA')");
    }
    const QString newest = value(*on(1), "SELECT MAX(ID) FROM votacao");
    QString written;
    const QString outcome = run(action, &written);
    if (guard) {
        guard->exec("UNLOCK TABLES");
    } else {
        QVERIFY(m_cluster.node(0).adminSql("SET GLOBAL wsrep_desync = OFF"));
    }
    QVERIFY(m_cluster.waitSynced(0));
    if (outcome.isEmpty()) {
        // It went ahead: then on the newest rows.
        if (action == QLatin1String("export")) {
            SqliteConnection copy(written, SQLITE_OPEN_READONLY);
            QCOMPARE(copy.column("SELECT MAX(ID) FROM votacao").value(0).toString(), newest);
        } else {
            QCOMPARE(value(*on(1), QStringLiteral("SELECT COUNT(*) FROM votacao WHERE ID = %1").arg(newest)),
                     QStringLiteral("0"));
        }
        return;
    }
    QVERIFY2(outcome.contains(QStringLiteral("não está sincronizado")) && outcome.contains(QStringLiteral("outro nó")),
             qPrintable(outcome));
    // Nothing went: the newest closing row is still there on every node.
    for (int node = 0; node < GaleraCluster::Size; ++node) {
        QCOMPARE(value(*on(node), QStringLiteral("SELECT COUNT(*) FROM votacao WHERE ID = %1").arg(newest)),
                 QStringLiteral("1"));
    }
}

// A table the action writes without a primary key: named in the refusal, before the safety copy.
void TestClusterActions::keylessTableNamed()
{
    m_db->exec("ALTER TABLE turno MODIFY ID int NOT NULL, DROP PRIMARY KEY");
    for (const char* action : { "import", "new election" }) {
        const QString refusal = run(QString::fromLatin1(action));
        QVERIFY2(refusal.contains(QStringLiteral("a tabela turno não tem chave primária")), qPrintable(refusal));
        QCOMPARE(QDir(m_folder->file("backup")).entryList({ "*.sqlite" }, QDir::Files), QStringList());
        QCOMPARE(value(*m_db, "SELECT COUNT(*) FROM votacao"), QStringLiteral("5"));
    }
}

// The cluster refuses Nova Eleição's write set at the commit (node 1 allows fewer rows in one write
// set than the voters): the user reads what happened and what to do in Portuguese, and nothing changed.
void TestClusterActions::clusterRefusalWorded()
{
    QVERIFY(m_cluster.node(0).adminSql("SET GLOBAL wsrep_max_ws_rows = 2"));
    const QString refusal = run(QStringLiteral("new election"));
    QVERIFY(m_cluster.node(0).adminSql("SET GLOBAL wsrep_max_ws_rows = 0"));
    QVERIFY2(refusal.contains(QStringLiteral("O cluster Galera recusou a gravação e a transação foi desfeita."))
                 && refusal.contains(QStringLiteral("wsrep_max_ws_rows")),
             qPrintable(refusal));
    for (int node = 0; node < GaleraCluster::Size; ++node) {
        const auto db = on(node);
        QCOMPARE(value(*db, "SELECT GROUP_CONCAT(VOTOU ORDER BY ID) FROM eleitores"), QStringLiteral("SIM,NAO,SIM"));
        QCOMPARE(value(*db, "SELECT COUNT(*) FROM votacao"), QStringLiteral("5"));
    }
}

void TestClusterActions::largeActionUnderRowLimit_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("expected"); // votes, voters, voters who voted
    QTest::newRow("Importar, 100 000 votes") << "import"
                                             << "100000|1|0"; // the file's one voter
    QTest::newRow("Nova Eleição, 20 000 votes and 2 000 voters") << "new election"
                                                                 << "0|2003|0";
}

// An action of more rows than node 1 allows in one write set (1000): the import loads its new tables
// in several transactions, Nova Eleição swaps in new tables, and every node ends the same.
void TestClusterActions::largeActionUnderRowLimit()
{
    QFETCH(QString, action);
    QFETCH(QString, expected);
    QString picked;
    if (action == QLatin1String("import")) {
        picked = pickedElection(
            "insert into votacao (DATA_HORA, RA, VOTO, SITUACAO) with recursive n(i) as (select 1 union all "
            "select i + 1 from n where i < 100000) select '2026-10-01 08:00:00', i, 'chapa 2', 'VOTO' from n;");
        QVERIFY(!picked.isEmpty());
    } else {
        makeElection(20000);
        m_db->exec("INSERT INTO eleitores (ID, RA, NOME, VOTOU) SELECT seq + 3, seq + 3, 'eleitor', 'SIM' "
                   "FROM seq_1_to_2000");
        waitOthersGone();
    }
    QVERIFY(m_cluster.node(0).adminSql("SET GLOBAL wsrep_max_ws_rows = 1000"));
    QString written;
    const QString failure = run(action, &written, picked);
    QVERIFY(m_cluster.node(0).adminSql("SET GLOBAL wsrep_max_ws_rows = 0"));
    QCOMPARE(failure, QString());
    QCOMPARE(value(*m_db, "SELECT COUNT(*) FROM votacao") + '|' + value(*m_db, "SELECT COUNT(*) FROM eleitores") + '|'
                 + value(*m_db, "SELECT COUNT(*) FROM eleitores WHERE VOTOU = 'SIM'"),
             expected);
    const QString print = fingerprint(0);
    for (int node = 1; node < GaleraCluster::Size; ++node) {
        QCOMPARE(fingerprint(node), print);
    }
}

void TestClusterActions::nodeKilledDuringAction_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("victim"); // the killed node's index: 2 is node 3
    QTest::newRow("Importar, node 3 killed") << "import" << 2;
    QTest::newRow("Exportar, node 2 killed") << "export" << 1;
}

// Another node than the tool's killed (SIGKILL) at moments spread over the action and just after it:
// both surviving nodes hold the old election or both the new one, every table of it; success is said
// only with the result on both, a failure in Portuguese. The killed node then comes back.
void TestClusterActions::nodeKilledDuringAction()
{
    QFETCH(QString, action);
    QFETCH(int, victim);
    const bool import = action == QLatin1String("import");
    const int survivor = GaleraCluster::Size - victim; // beside node 1
    // Enough votes that the action lasts a while and the kills fall inside it.
    constexpr int Votes = 20000;
    constexpr int Kills = 10;
    makeElection(Votes);
    const QString oldPrint = fingerprint(0);
    const QString picked = pickedElection(
        QStringLiteral(
            "insert into votacao (DATA_HORA, RA, VOTO, SITUACAO) with recursive n(i) as (select 1 union "
            "all select i + 1 from n where i < %1) select '2026-10-02 08:00:00', i, 'chapa 2', 'VOTO' from n;")
            .arg(Votes));
    QVERIFY(!picked.isEmpty());
    QDir backup(m_folder->file("backup"));
    const auto exports = [&backup] { return backup.entryList({ "expo-*" }, QDir::Files | QDir::Hidden); };
    // The tables of the exported file as on the server: rows, the sum of the numbers, the voters' names.
    const auto fileMatches = [this](const QString& file) {
        SqliteConnection copy(file, SQLITE_OPEN_READONLY);
        for (const char* table : { "eleitores", "votacao", "turno", "sistema" }) {
            const QString name = QString::fromLatin1(table);
            if (copy.column("SELECT COUNT(*) || ':' || COALESCE(SUM(ID), 0) FROM " + name).value(0).toString()
                != value(*m_db, "SELECT CONCAT(COUNT(*), ':', COALESCE(SUM(ID), 0)) FROM " + name)) {
                return false;
            }
        }
        return copy.column("SELECT GROUP_CONCAT(NOME, ',') FROM (SELECT NOME FROM eleitores ORDER BY ID)")
                   .value(0)
                   .toString()
            == value(*m_db, "SELECT GROUP_CONCAT(NOME ORDER BY ID) FROM eleitores");
    };

    // Whole runs, timed here, so that the kills fall all along one and after; the shorter of two, as
    // the first runs cold.
    QString written;
    QString newPrint = oldPrint;
    qint64 shortest = std::numeric_limits<qint64>::max();
    for (int timed = 0; timed < 2; ++timed) {
        QElapsedTimer whole;
        whole.start();
        QCOMPARE(run(action, &written, picked), QString());
        shortest = std::min(shortest, whole.elapsed());
        if (import) {
            newPrint = fingerprint(0);
            QVERIFY(newPrint != oldPrint);
            makeElection(Votes);
            waitOthersGone();
        } else {
            QVERIFY(fileMatches(written));
            QVERIFY(QFile::remove(written));
        }
    }
    // A floor only against a clock too coarse to split: a longer one outlasts a fast action, and the
    // kills then fall after it.
    const qint64 span = std::max<qint64>(20, shortest * 5 / 4);

    int during = 0;
    int succeeded = 0;
    int leftNew = 0;
    QElapsedTimer rejoining;
    qint64 rejoinMs = 0;
    for (int round = 0; round < Kills; ++round) {
        waitOthersGone();
        if (QTest::currentTestFailed()) {
            return;
        }
        // One moment in each tenth of the span.
        const qint64 moment = (span * round + QRandomGenerator::global()->bounded(span)) / Kills;
        written.clear();
        const QString outcome = run(action, &written, picked, [&](QThread& worker) {
            if (!worker.wait(QDeadlineTimer(moment))) {
                ++during;
            }
            m_cluster.kill(victim);
        });
        const QString where = QStringLiteral("round %1, kill at %2 ms: ").arg(round).arg(moment);
        const QString first = fingerprint(0);
        QVERIFY2(first == oldPrint || first == newPrint,
                 qPrintable(where + "node 1 holds neither the old nor the new election:\n" + first));
        QVERIFY2(fingerprint(survivor) == first, qPrintable(where + "the surviving nodes differ"));
        if (outcome.isEmpty()) {
            ++succeeded;
            QVERIFY2(first == newPrint, qPrintable(where + "success said without the new election on the survivors"));
            if (!import) {
                QVERIFY2(fileMatches(written), qPrintable(where + written));
                QVERIFY(QFile::remove(written));
            }
        } else {
            QVERIFY2(inPortuguese(outcome), qPrintable(where + outcome));
            // Nobody votes here: a refusal naming a voting computer took the tool's own session for one.
            QVERIFY2(!outcome.contains(QStringLiteral("aberta em outro computador")), qPrintable(where + outcome));
            if (!import) {
                QCOMPARE(exports(), QStringList());
            }
        }
        rejoining.start();
        QVERIFY2(m_cluster.restart(victim), qPrintable(where + m_cluster.error()));
        rejoinMs += rejoining.elapsed();
        qInfo("%s%s, %s; node %d back in %lld ms", qPrintable(where),
              outcome.isEmpty() ? "success" : qPrintable("failure: " + outcome.section(QChar(13), 0, 0)),
              first == oldPrint ? "old election" : "new election", victim + 1, rejoining.elapsed());
        QVERIFY2(fingerprint(victim) == first, qPrintable(where + "the node that came back differs"));
        if (first != oldPrint) {
            ++leftNew;
            makeElection(Votes);
        }
    }
    qInfo("%s: a whole run %lld ms; %d of %d kills during the action; %d successes; %d left the new election; "
          "the killed node came back in %lld ms on average",
          qPrintable(action), shortest, during, Kills, succeeded, leftNew, rejoinMs / Kills);
    // Kills that all came after the action would not have tested it.
    QVERIFY2(during >= Kills / 3, qPrintable(QStringLiteral("only %1 kills during the action").arg(during)));
}

// Runs from a private copy: the markers live beside the executable.
VIRAVOZEDAVEROV_TEST_MAIN_FROM_PRIVATE_COPY(TestClusterActions, CLUSTER_ACTIONS_PRIVATE_COPY)

#include "TestClusterActions.moc"

// Times the tool's operations against the obvious alternative in the same run: each pair runs
// alternately (tool first on even runs, alternative first on odd runs), every run in a process
// of its own so that its peak memory is its own, and the medians and their ratio are reported.
//
// Usage: bench-run --data FOLDER [--size quick|full] [--runs N] [--copy-runs N] [--only a,b,...]
//                  [--out FILE]
// FOLDER receives the generated databases and a work folder laid out like the tool's own folder.
// Start-up is measured against an X server (DISPLAY): from the start of the process to the map
// of its first top-level window, watched on the root window.

#include "BenchProcess.h"
#include "BenchTable.h"
#include "GaleraCluster.h"
#include "MariaDbServer.h"
#include "StallWatch.h"
#include "StartupProbe.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/stat.h>

using namespace BenchProcess;

namespace {
    // The longest the windows may go without repainting during an action.
    constexpr double StallTargetMs = 100;
    constexpr int StallTickMs = StallWatch::DefaultIntervalMs;

    class Bench
    {
    public:
        QString data;
        QString work;
        QString binFolder;
        QString sqlite3 = QStringLiteral("/usr/bin/sqlite3");
        int runs = 5;
        int copyRuns = 3;
        QStringList only;
        QList<Row> rows;
        QString out; // the tables, as Markdown
        QString notes; // tables of their own, written after the pairs' ones

        bool wanted(const QString& name) const { return only.isEmpty() || only.contains(name); }

        QStringList offscreen() const
        {
            return { QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("XDG_RUNTIME_DIR=") + data + "/xdg",
                     QStringLiteral("LC_ALL=C.UTF-8") };
        }

        Sample tool(const QStringList& args)
        {
            Spawn s;
            s.argv = QStringList { work + QStringLiteral("/bench-tool") } + args;
            s.folder = work;
            s.env = offscreen();
            s.captureOutput = true;
            const Outcome o = run(s);
            const QString line = o.output.section(QStringLiteral("RESULT "), 1).section(QLatin1Char('\n'), 0, 0);
            if (o.status != 0 || line.isEmpty()) {
                fail(QStringLiteral("the tool's %1 did not end as it does on success (status %2): %3")
                         .arg(args.join(QLatin1Char(' ')))
                         .arg(o.status)
                         .arg(line.isEmpty() ? o.output : line));
            }
            Sample sample;
            long before = 0;
            long after = 0;
            for (const QString& field : line.split(QLatin1Char(' '))) {
                if (field.startsWith(QLatin1String("ms="))) {
                    sample.ms = field.mid(3).toDouble();
                } else if (field.startsWith(QLatin1String("rss_before_kb="))) {
                    before = field.mid(14).toLong();
                } else if (field.startsWith(QLatin1String("rss_after_kb="))) {
                    after = field.mid(13).toLong();
                } else if (field.startsWith(QLatin1String("stall_ms="))) {
                    sample.stallMs = field.mid(9).toDouble();
                } else if (field.startsWith(QLatin1String("stall_at_ms="))) {
                    sample.stallAtMs = field.mid(12).toDouble();
                } else if (field.startsWith(QLatin1String("safety_ms="))) {
                    sample.safetyMs = field.mid(10).toDouble();
                }
            }
            sample.rssKb = o.maxRssKb;
            sample.growthKb = after - before;
            return sample;
        }

        Sample sqlite(const QString& database, const QString& statements)
        {
            Spawn s;
            s.argv = QStringList { sqlite3, QStringLiteral("-batch"), database };
            s.folder = work;
            s.input = statements;
            const Outcome o = run(s);
            if (o.status != 0) {
                fail(QStringLiteral("sqlite3 failed on: %1").arg(statements));
            }
            return Sample { o.wallMs, o.maxRssKb };
        }

        // env: NAME=value lines for the command (the MariaDB clients take the password from MYSQL_PWD).
        Sample command(const QString& text, const QStringList& env = {})
        {
            Spawn s;
            s.argv = QStringList { QStringLiteral("/bin/sh"), QStringLiteral("-c"), text };
            s.folder = work;
            s.env = env;
            const Outcome o = run(s);
            if (o.status != 0) {
                fail(QStringLiteral("command failed: %1").arg(text));
            }
            return Sample { o.wallMs, o.maxRssKb };
        }

        using Side = std::function<Sample()>;
        struct Alternative
        {
            QString label;
            Side side;
        };

        // Alternates the pair; prepare runs untimed before each side.
        void pair(const QString& operation, const QString& size, const QString& alternative, int count,
                  const std::function<void()>& prepare, const Side& toolSide, const Side& altSide)
        {
            compare(operation, size, count, prepare, toolSide, { { alternative, altSide } });
        }

        // The tool against several alternatives: each run takes every side once, the order rotated by
        // one from run to run, so that no side always runs first; one row per alternative.
        void compare(const QString& operation, const QString& size, int count, const std::function<void()>& prepare,
                     const Side& toolSide, const QList<Alternative>& alternatives)
        {
            const qsizetype sides = alternatives.size() + 1;
            QList<Sample> tool;
            QList<QList<Sample>> alt(alternatives.size());
            for (int i = 0; i < count; ++i) {
                for (qsizetype k = 0; k < sides; ++k) {
                    const qsizetype which = (k + sides - i % sides) % sides;
                    prepare();
                    if (which == 0) {
                        tool << toolSide();
                    } else {
                        alt[which - 1] << alternatives[which - 1].side();
                    }
                }
            }
            for (qsizetype a = 0; a < alternatives.size(); ++a) {
                const Row row { operation, size, alternatives[a].label, tool, alt[a], a > 0 };
                std::printf("%s\n", qPrintable(summaryLine(row)));
                std::fflush(stdout);
                rows << row;
            }
            saveTables();
        }

        // Written after every operation, so that a run that fails later keeps what it finished.
        void saveTables() const
        {
            if (out.isEmpty()) {
                return;
            }
            QFile f(out);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
                || f.write((resultTables(rows, StallTargetMs, StallTickMs) + notes).toUtf8()) < 0) {
                fail(QStringLiteral("cannot write %1").arg(out));
            }
        }

        void freshCopy(const QString& from)
        {
            shell(QStringLiteral("rm -f '%1/database.sqlite-journal' && cp '%2' '%1/database.sqlite' && rm -f "
                                 "'%1/vka' '%1/vkz' && rm -rf '%1/backup' && mkdir '%1/backup' && sync")
                      .arg(work, from));
        }

        void prepareWork()
        {
            QDir().mkpath(work + "/config");
            QDir().mkpath(work + "/translate");
            QDir().mkpath(data + "/xdg");
            QFile::setPermissions(data + "/xdg",
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QFile::remove(work + "/bench-tool");
            if (!QFile::copy(binFolder + "/bench-tool", work + "/bench-tool")) {
                fail(QStringLiteral("cannot copy bench-tool into %1").arg(work));
            }
            QFile::remove(work + "/translate/lclstrconsts.pt_BR.po");
            QFile::copy(binFolder + "/../translate/lclstrconsts.pt_BR.po", work + "/translate/lclstrconsts.pt_BR.po");
            auto write = [](const QString& name, const QByteArray& text) {
                QFile f(name);
                if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size()) {
                    fail(QStringLiteral("cannot write %1").arg(name));
                }
            };
            write(work + "/config/Tulm.config",
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Configuracao>\r\n</Configuracao>\r\n");
            // The MariaDB connection file stays absent: a missing file reads as empty.
            QFile::remove(work + "/config/zozoviruvizi.config");
            QByteArray settings = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ConnectionString>\r\n"
                                  "  <Connection>\r\n    <Host></Host>\r\n    <DataBase>";
            settings += (work + "/database.sqlite").toHtmlEscaped().toUtf8();
            settings += "</DataBase>\r\n    <User></User>\r\n    <Password></Password>\r\n"
                        "    <Protocol>sqlite-3</Protocol>\r\n    <Port>0</Port>\r\n"
                        "    <LibPath>libsqlite3.so.0</LibPath>\r\n  </Connection>\r\n</ConnectionString>\r\n";
            write(work + "/config/bench-tool.config", settings);
            QFile::setPermissions(work + "/config/bench-tool.config", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }

        // The tool's settings naming the election on the server (the database file stays unused).
        void useServer(const MariaDbServer& server)
        {
            QByteArray settings = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ConnectionString>\r\n"
                                  "  <Connection>\r\n    <Host>";
            settings += server.host().toHtmlEscaped().toUtf8() + "</Host>\r\n    <DataBase>";
            settings += server.database().toHtmlEscaped().toUtf8() + "</DataBase>\r\n    <User>";
            settings += server.user().toHtmlEscaped().toUtf8() + "</User>\r\n    <Password>";
            settings += server.password().toHtmlEscaped().toUtf8() + "</Password>\r\n";
            settings += "    <Protocol>MariaDB-5</Protocol>\r\n    <Port>" + QByteArray::number(server.port())
                + "</Port>\r\n    <LibPath>libmariadb.so.3</LibPath>\r\n  </Connection>\r\n</ConnectionString>\r\n";
            QFile f(work + "/config/bench-tool.config");
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(settings) != settings.size()) {
                fail(QStringLiteral("cannot write the server settings"));
            }
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }

        void makeDatabase(const QString& name, const QStringList& options)
        {
            const QString file = data + "/" + name;
            // Same options, same bytes: made once per data folder, and again when the generator (which
            // holds the election's tables) was rebuilt after the file was made.
            const QFileInfo made(file);
            if (made.exists() && made.lastModified() >= QFileInfo(binFolder + "/make-election").lastModified()) {
                return;
            }
            QFile::remove(file);
            Spawn s;
            s.argv = QStringList { binFolder + "/make-election", file } + options;
            s.captureOutput = true;
            const Outcome o = run(s);
            if (o.status != 0) {
                fail(QStringLiteral("make-election failed for %1").arg(name));
            }
            std::printf("%s", qPrintable(o.output));
        }
    };

    // An election on a MariaDB server (or a cluster's node) started for the run, loaded with the
    // votes database through the tool's import, with a copy of its rows in schema bench_src to put
    // back what a run changed. prefix names its operations for --only ("server", "cluster").
    class ServerRoad
    {
    public:
        ServerRoad(Bench& bench, MariaDbServer& server, const QString& prefix, const QString& label)
            : bench(bench)
            , server(server)
            , prefix(prefix)
            , label(label)
            , env { QStringLiteral("MYSQL_PWD=") + server.password() }
            , client(QStringLiteral("mariadb --no-defaults -h %1 -P %2 -u %3 %4")
                         .arg(server.host())
                         .arg(server.port())
                         .arg(server.user(), server.database()))
        {
        }

        Bench& bench;
        MariaDbServer& server;
        const QString prefix;
        const QString label;
        const QStringList env; // the clients take the password from MYSQL_PWD
        const QString client;
        // Waits until every server of the road holds what was written (a cluster's other nodes apply
        // the put-back's large changes later): a run must not pay for the one before it.
        std::function<void()> settle;

        bool wanted(const QString& operation) const { return bench.wanted(prefix + QLatin1Char('-') + operation); }

        static void adminOn(MariaDbServer& on, const QString& sql, QString* output = nullptr)
        {
            if (!on.adminSql(sql, output)) {
                // A client that timed out leaves no message of its own: name the statement.
                fail(QStringLiteral("server: %1 (on: %2)").arg(on.error(), sql.left(80)));
            }
        }
        void admin(const QString& sql, QString* output = nullptr) const { adminOn(server, sql, output); }

        // The server's own safe copy of the election into file, flushed.
        QString dumpCommand(const QString& file) const
        {
            return QStringLiteral("mariadb-dump --no-defaults --single-transaction -h %1 -P %2 -u %3 %4 > '%5' && sync")
                .arg(server.host())
                .arg(server.port())
                .arg(server.user(), server.database(), file);
        }

        void load(const QString& votesFile)
        {
            // The tests' server election: its keys, the foreign key of the votes and the audit trigger.
            if (!server.loadElection()) {
                fail(QStringLiteral("server: ") + server.error());
            }
            bench.useServer(server);
            shell(QStringLiteral("rm -rf '%1/backup' && mkdir '%1/backup'").arg(bench.work));
            bench.tool({ QStringLiteral("import"), votesFile });
            admin("CREATE DATABASE bench_src; CREATE TABLE bench_src.votacao AS SELECT * FROM eleicao.votacao; "
                  "CREATE TABLE bench_src.turno AS SELECT * FROM eleicao.turno; "
                  "CREATE TABLE bench_src.eleitores AS SELECT ID, VOTOU FROM eleicao.eleitores;");
        }

        void putBack() const
        {
            admin("USE eleicao; SET foreign_key_checks = 0; TRUNCATE TABLE votacao; INSERT INTO votacao SELECT * FROM "
                  "bench_src.votacao; TRUNCATE TABLE turno; INSERT INTO turno SELECT * FROM bench_src.turno; "
                  "UPDATE eleitores e JOIN bench_src.eleitores s USING (ID) SET e.VOTOU = s.VOTOU; TRUNCATE TABLE "
                  "auditoria;");
            shell(QStringLiteral("rm -rf '%1/vka' '%1/vkz' '%1'/backup/* && sync").arg(bench.work));
            if (settle) {
                settle();
            }
        }

        // The tool on the server road against the server's own clients doing the same safe job.
        void pairs() const
        {
            const auto putBackNow = [this] { putBack(); };
            // The alternatives' safety copies go to the backup folder, which every prepare empties.
            const QString safety = bench.work + QStringLiteral("/backup/alternative-safety.sql");
            const QString dump = bench.data + QLatin1Char('/') + prefix + QStringLiteral("-dump.sql");
            if (wanted(QStringLiteral("nova-eleicao"))) {
                bench.pair(
                    QStringLiteral("Nova Eleição"), label,
                    QStringLiteral("mariadb-dump --single-transaction + sync, then the mariadb client: the same statements"),
                    bench.copyRuns, putBackNow, [&] { return bench.tool({ QStringLiteral("nova-eleicao") }); },
                    [&] {
                        return bench.command(
                            dumpCommand(safety) + QStringLiteral(" && ") + client
                                + QStringLiteral(" -e \"SET SESSION lock_wait_timeout = 10; SET SESSION "
                                                 "foreign_key_checks = 0; UPDATE eleitores SET VOTOU = 'NAO'; TRUNCATE "
                                                 "TABLE votacao; TRUNCATE TABLE turno; ALTER TABLE eleitores FORCE;\""),
                            env);
                    });
                putBack();
            }
            if (wanted(QStringLiteral("limpeza"))) {
                // Each run deletes one closing row: one more is added before each.
                bench.pair(
                    QStringLiteral("LIMPEZA"), label, QStringLiteral("mariadb client: the select, then the delete"),
                    bench.runs, [this] { admin("INSERT INTO eleicao.votacao (SITUACAO) VALUES ('ENCERRADA')"); },
                    [&] { return bench.tool({ QStringLiteral("limpeza") }); },
                    [&] {
                        return bench.command(
                            client
                                + QStringLiteral(
                                    " -e \"select * from votacao where SITUACAO = 'ENCERRADA'; delete from "
                                    "votacao where SITUACAO = 'ENCERRADA' order by ID desc limit 1;\" > /dev/null"),
                            env);
                    });
            }
            const QString exported = bench.data + QLatin1Char('/') + prefix + QStringLiteral("-export.sqlite");
            if (wanted(QStringLiteral("export")) || wanted(QStringLiteral("import"))) {
                bench.pair(
                    QStringLiteral("Exportar"), label, QStringLiteral("mariadb-dump --single-transaction + sync"),
                    bench.copyRuns,
                    [&] { shell(QStringLiteral("rm -rf '%1'/backup/* '%2' && sync").arg(bench.work, dump)); },
                    [&] { return bench.tool({ QStringLiteral("export") }); },
                    [&] { return bench.command(dumpCommand(dump), env); });
                // The file to import: one more export by the tool, untimed.
                shell(QStringLiteral("rm -rf '%1'/backup/*").arg(bench.work));
                bench.tool({ QStringLiteral("export") });
                shell(QStringLiteral("cp '%1'/backup/expo-*.sqlite '%2' && sync").arg(bench.work, exported));
            }
            if (wanted(QStringLiteral("import"))) {
                // Both keep the old election first: the tool in its safety copy, the clients in a dump.
                bench.pair(
                    QStringLiteral("Importar"), label,
                    QStringLiteral("mariadb-dump --single-transaction + sync of the old election, then the mariadb "
                                   "client loading the dump file"),
                    bench.copyRuns, [&] { shell(QStringLiteral("rm -rf '%1'/backup/* && sync").arg(bench.work)); },
                    [&] {
                        return bench.tool({ QStringLiteral("import"), exported });
                    },
                    [&] {
                        return bench.command(
                            dumpCommand(safety) + QStringLiteral(" && ") + client + QStringLiteral(" < '%1'").arg(dump),
                            env);
                    });
            }
        }
    };

    // How long Nova Eleição on node 1 holds up the votes of another election on node 2: Galera
    // orders schema changes (ALTER TABLE) and large write sets before every node's later commits.
    // The other election inserts one row a statement, each committed; its longest gap between two
    // rows during the action is how long a voter there waited.
    void holdUp(ServerRoad& road, GaleraCluster& cluster)
    {
        Bench& bench = road.bench;
        MariaDbServer& other = cluster.node(1);
        auto onOther = [&other](const QString& sql) {
            QString output;
            ServerRoad::adminOn(other, sql, &output);
            return output.trimmed();
        };
        road.admin("CREATE DATABASE outra; "
                   "CREATE TABLE outra.votos (id INT AUTO_INCREMENT PRIMARY KEY, t DATETIME(6) NOT NULL); "
                   "CREATE TABLE outra.parar (id INT PRIMARY KEY);\n"
                   "DELIMITER //\n"
                   // A row in parar ends it early: KILL QUERY was lost while a commit waited in the cluster.
                   "CREATE PROCEDURE outra.votar(segundos INT) BEGIN "
                   "DECLARE fim DATETIME(6) DEFAULT NOW(6) + INTERVAL segundos SECOND; "
                   "WHILE NOW(6) < fim AND NOT EXISTS (SELECT 1 FROM outra.parar) DO "
                   "INSERT INTO outra.votos (t) VALUES (NOW(6)); END WHILE; END//\n"
                   "DELIMITER ;\n");
        // The times are compared in UTC on both sides.
        const auto now = [] { return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")); };
        const Spawn voting { { QStringLiteral("/usr/bin/mariadb"), QStringLiteral("--no-defaults"),
                               QStringLiteral("--socket=") + other.socket(), QStringLiteral("-uroot"),
                               QStringLiteral("outra"), QStringLiteral("-e"),
                               QStringLiteral("SET time_zone = '+00:00'; CALL votar(3600)") },
                             bench.work,
                             {},
                             false,
                             {} };
        const auto waitFor = [&](const QString& countSql) {
            const QDeadlineTimer deadline(120000);
            while (onOther(countSql).toLongLong() == 0) {
                if (deadline.hasExpired()) {
                    fail(QStringLiteral("the other election's votes did not come: ") + countSql);
                }
                QThread::msleep(20);
            }
        };
        struct Held
        {
            double ms = 0;
            double gapMs = 0;
            long rows = 0;
        };
        // Runs action while the other election votes; action returns its own time. The gaps counted
        // begin during the action; they may end after it (node 2 applies node 1's changes later).
        const auto whileVoting = [&](const std::function<double()>& action) {
            // Node 2 first applies what the put-back wrote on node 1, so that no earlier stall counts.
            onOther(QStringLiteral("TRUNCATE TABLE outra.votos; DELETE FROM outra.parar; SET SESSION wsrep_sync_wait = 15; "
                                   "SELECT COUNT(*) FROM eleicao.votacao"));
            int none = -1;
            const pid_t voter = start(voting, &none, &none);
            waitFor(QStringLiteral("SELECT COUNT(*) FROM outra.votos"));
            QThread::msleep(200);
            const QString from = now();
            Held held;
            held.ms = action();
            const QString to = now();
            // A row after the action, so that a gap reaching past its end is closed.
            waitFor(QStringLiteral("SELECT COUNT(*) FROM outra.votos WHERE t > '%1'").arg(to));
            onOther(QStringLiteral("INSERT INTO outra.parar VALUES (1)"));
            if (finishChild(voter, Clock::now(), -1).status != 0) {
                fail(QStringLiteral("the other election's voting ended in error"));
            }
            const QStringList result
                = onOther(QStringLiteral("SELECT MAX(gap), COUNT(*) FROM (SELECT t, LAG(t) OVER (ORDER BY t) AS prev, "
                                         "TIMESTAMPDIFF(MICROSECOND, LAG(t) OVER (ORDER BY t), t) AS gap FROM "
                                         "outra.votos) g WHERE prev >= '%1' AND prev <= '%2'")
                              .arg(from, to))
                      .split(QLatin1Char('\t'));
            held.gapMs = result.value(0).toDouble() / 1000;
            held.rows = result.value(1).toLong();
            return held;
        };

        const QString folder = cluster.node(0).folder() + QStringLiteral("/data/eleicao/");
        const QStringList tables { "votacao", "turno", "eleitores" };
        const auto sizes = [&] {
            QStringList kb;
            for (const QString& table : tables) {
                kb << formatMb(double(QFileInfo(folder + table + QStringLiteral(".ibd")).size()) / 1024);
            }
            return kb;
        };
        const QString clearing = QStringLiteral(
            "SET SESSION lock_wait_timeout = 10; SET SESSION innodb_lock_wait_timeout = 10; START TRANSACTION; "
            "SELECT COUNT(*) FROM eleitores FOR UPDATE; SELECT COUNT(*) FROM votacao FOR UPDATE; SELECT COUNT(*) FROM "
            "turno FOR UPDATE; UPDATE eleitores SET VOTOU = 'NAO'; DELETE FROM votacao; DELETE FROM turno; COMMIT; ");
        const QString resets
            = QStringLiteral("ALTER TABLE votacao AUTO_INCREMENT = 1; ALTER TABLE turno AUTO_INCREMENT = 1; ");
        struct Variant
        {
            QString name;
            std::function<double()> action;
            QList<Held> runs;
            QStringList before;
            QStringList after;
        };
        const auto statements = [&](const QString& sql) {
            return [&road, sql] {
                return road.bench.command(road.client + QStringLiteral(" -e \"%1\" > /dev/null").arg(sql), road.env).ms;
            };
        };
        QList<Variant> variants {
            { QStringLiteral("(a) mariadb client: the tool's statements (DELETEs in one transaction, ALTER TABLE votacao "
                             "FORCE, turno FORCE, the two AUTO_INCREMENT = 1, eleitores FORCE)"),
              statements(clearing
                         + QStringLiteral("ALTER TABLE votacao FORCE; ALTER TABLE turno FORCE; ") + resets
                         + QStringLiteral("ALTER TABLE eleitores FORCE;")),
              {}, {}, {} },
            { QStringLiteral("(b) mariadb client: the same without FORCE (only the AUTO_INCREMENT resets)"),
              statements(clearing + resets), {}, {}, {} },
            { QStringLiteral("(c) the tool: bench-tool nova-eleicao (safety copy, then new tables swapped in, the old ones dropped)"),
              [&bench] { return bench.tool({ QStringLiteral("nova-eleicao") }).ms; }, {}, {}, {} },
        };
        // The order rotated from run to run, as in the pairs.
        for (int i = 0; i < bench.copyRuns; ++i) {
            for (qsizetype k = 0; k < variants.size(); ++k) {
                Variant& variant = variants[(k + i) % variants.size()];
                road.putBack();
                variant.before = sizes();
                variant.runs << whileVoting(variant.action);
                variant.after = sizes();
            }
        }
        // No action at all, for as long as (a) took.
        QList<double> aMs;
        for (const Held& h : variants[0].runs) {
            aMs << h.ms;
        }
        const double idleMs = median(aMs);
        Variant idle { QStringLiteral("no action (baseline, a window as long as (a)'s median)"), [idleMs] {
                          QThread::msleep(static_cast<unsigned long>(idleMs));
                          return idleMs;
                      }, {}, {}, {} };
        for (int i = 0; i < bench.copyRuns; ++i) {
            idle.runs << whileVoting(idle.action);
        }
        variants << idle;

        QString table = QStringLiteral(
            "\n### Nova Eleição on node 1 against another election's votes on node 2 (%1)\n\n"
            "| variant | whole time, median | longest gap between the other election's votes, median (min-max) | "
            "its votes in the window, median | runs |\n|---|---|---|---|---|\n")
                            .arg(road.label);
        for (const Variant& v : variants) {
            QList<double> ms;
            QList<double> gaps;
            QList<double> rows;
            for (const Held& h : v.runs) {
                ms << h.ms;
                gaps << h.gapMs;
                rows << double(h.rows);
            }
            table += QStringLiteral("| %1 | %2 | %3 (%4 - %5) | %6 | %7 |\n")
                         .arg(v.name, formatMs(median(ms)), formatMs(median(gaps)),
                              formatMs(*std::min_element(gaps.cbegin(), gaps.cend())),
                              formatMs(*std::max_element(gaps.cbegin(), gaps.cend())))
                         .arg(median(rows))
                         .arg(v.runs.size());
            std::printf("%s: whole %s, longest gap %s\n", qPrintable(v.name), qPrintable(formatMs(median(ms))),
                        qPrintable(formatMs(median(gaps))));
        }
        table += QStringLiteral("\nThe tables' files on node 1 (MB, `.ibd`), before and after, in the last run of each:\n\n"
                                "| variant | votacao | turno | eleitores |\n|---|---|---|---|\n");
        for (qsizetype k = 0; k < 2; ++k) {
            QStringList cells;
            for (qsizetype t = 0; t < tables.size(); ++t) {
                cells << variants[k].before.value(t) + QStringLiteral(" → ") + variants[k].after.value(t);
            }
            table += QStringLiteral("| %1 | %2 |\n").arg(variants[k].name.left(3), cells.join(QStringLiteral(" | ")));
        }
        std::printf("%s", qPrintable(table));
        bench.notes += table;
        bench.saveTables();
    }

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    Bench bench;
    bench.binFolder = QCoreApplication::applicationDirPath();
    QString size = QStringLiteral("quick");
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        const QString value = args.value(i + 1);
        if (a == QLatin1String("--data")) {
            bench.data = QDir(value).absolutePath();
        } else if (a == QLatin1String("--size")) {
            size = value;
        } else if (a == QLatin1String("--runs")) {
            bench.runs = value.toInt();
        } else if (a == QLatin1String("--copy-runs")) {
            bench.copyRuns = value.toInt();
        } else if (a == QLatin1String("--only")) {
            bench.only = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
        } else if (a == QLatin1String("--out")) {
            bench.out = value;
        } else {
            fail(QStringLiteral("unknown argument %1").arg(a));
        }
        ++i;
    }
    if (bench.data.isEmpty() || (size != QLatin1String("quick") && size != QLatin1String("full")) || bench.runs < 1
        || bench.copyRuns < 1) {
        fail(QStringLiteral("usage: bench-run --data FOLDER [--size quick|full] [--runs N] [--copy-runs N] "
                            "[--only a,b] [--out FILE]"));
    }
    const bool full = size == QLatin1String("full");
    bench.data += QLatin1Char('/') + size;
    bench.work = bench.data + QStringLiteral("/work");
    QDir().mkpath(bench.data);
    bench.prepareWork();

    // The databases: many votes without photos for the record queries and the clean-up; the same
    // election with photos up to the large size for the new election and the copies; a second
    // election of that size to import; and a small one for the lazy open.
    const QString votes = full ? QStringLiteral("1000000") : QStringLiteral("100000");
    const QString bigMb = full ? QStringLiteral("1024") : QStringLiteral("64");
    const QString votesDb = QStringLiteral("votes-%1.sqlite").arg(votes);
    const QString smallDb = QStringLiteral("votes-10000.sqlite");
    const QString bigDb = QStringLiteral("election-%1mb.sqlite").arg(bigMb);
    const QString pickedDb = QStringLiteral("picked-%1mb.sqlite").arg(bigMb);
    const QStringList common { "--voters", "20000", "--rounds", "4" };
    bench.makeDatabase(votesDb, QStringList { "--seed", "11", "--votes", votes } + common);
    if (bench.wanted(QStringLiteral("lazy-open"))) {
        bench.makeDatabase(smallDb, QStringList { "--seed", "11", "--votes", "10000" } + common);
    }
    if (bench.wanted(QStringLiteral("nova-eleicao")) || bench.wanted(QStringLiteral("export"))
        || bench.wanted(QStringLiteral("import")) || bench.wanted(QStringLiteral("import-journaled"))) {
        bench.makeDatabase(bigDb, QStringList { "--seed", "11", "--votes", votes, "--size-mb", bigMb } + common);
        bench.makeDatabase(pickedDb, QStringList { "--seed", "23", "--votes", votes, "--size-mb", bigMb } + common);
    }
    const QString db = bench.work + QStringLiteral("/database.sqlite");
    const QString votesLabel = QStringLiteral("%1 votes").arg(votes);
    const QString bigLabel = QStringLiteral("%1 votes, %2 MB").arg(votes, bigMb);

    if (bench.wanted(QStringLiteral("nova-eleicao"))) {
        bench.pair(
            QStringLiteral("Nova Eleição"), bigLabel, QStringLiteral("sqlite3: the seven statements"), bench.copyRuns,
            [&] { bench.freshCopy(bench.data + "/" + bigDb); },
            [&] { return bench.tool({ QStringLiteral("nova-eleicao") }); },
            [&] {
                return bench.sqlite(db,
                                    QStringLiteral("UPDATE eleitores SET VOTOU = \"NAO\";\n"
                                                   "DELETE FROM votacao;\n"
                                                   "DELETE FROM sqlite_sequence where name = \"votacao\";\n"
                                                   "VACUUM;\n"
                                                   "DELETE FROM turno;\n"
                                                   "DELETE FROM sqlite_sequence where name = \"turno\";\n"
                                                   "VACUUM;\n"));
            });
    }
    if (bench.wanted(QStringLiteral("limpeza"))) {
        bench.pair(
            QStringLiteral("LIMPEZA"), votesLabel, QStringLiteral("sqlite3: the select, then the delete"), bench.runs,
            [&] { bench.freshCopy(bench.data + "/" + votesDb); },
            [&] { return bench.tool({ QStringLiteral("limpeza") }); },
            [&] {
                // The same select (every closing row), then the delete of the last one.
                return bench.sqlite(db,
                                    QStringLiteral("select * from votacao where SITUACAO = \"ENCERRADA\";\n"
                                                   "delete from votacao where ID = (select ID from votacao "
                                                   "where SITUACAO = \"ENCERRADA\" order by ID desc limit 1);\n"));
            });
    }
    const bool anyRecords = bench.wanted(QStringLiteral("isempty")) || bench.wanted(QStringLiteral("isopen"))
        || bench.wanted(QStringLiteral("getlastid")) || bench.wanted(QStringLiteral("lazy-open"));
    if (anyRecords) {
        bench.freshCopy(bench.data + "/" + votesDb);
        auto none = [] {};
        if (bench.wanted(QStringLiteral("isempty"))) {
            bench.pair(
                QStringLiteral("IsEmpty"), votesLabel, QStringLiteral("sqlite3: first row of votacao"), bench.runs,
                none, [&] { return bench.tool({ QStringLiteral("isempty") }); },
                [&] { return bench.sqlite(db, QStringLiteral("select * from votacao limit 1;\n")); });
        }
        if (bench.wanted(QStringLiteral("isopen"))) {
            bench.pair(
                QStringLiteral("IsOpen"), votesLabel, QStringLiteral("sqlite3: the two selects"), bench.runs, none,
                [&] { return bench.tool({ QStringLiteral("isopen") }); },
                [&] {
                    return bench.sqlite(db,
                                        QStringLiteral("select * from votacao where SITUACAO = \"INICIADA\";\n"
                                                       "select * from votacao where SITUACAO = \"ENCERRADA\";\n"));
                });
        }
        if (bench.wanted(QStringLiteral("getlastid"))) {
            bench.pair(
                QStringLiteral("GetLastID"), votesLabel, QStringLiteral("sqlite3: first ID plus one"), bench.runs, none,
                [&] { return bench.tool({ QStringLiteral("getlastid") }); },
                [&] { return bench.sqlite(db, QStringLiteral("select ID + 1 from votacao limit 1;\n")); });
        }
        if (bench.wanted(QStringLiteral("lazy-open"))) {
            for (const QString& name : { smallDb, votesDb }) {
                bench.freshCopy(bench.data + "/" + name);
                const QString label = name == smallDb ? QStringLiteral("10000 votes") : votesLabel;
                bench.pair(
                    QStringLiteral("select * from votacao, first row"), label,
                    QStringLiteral("sqlite3: first row of votacao"), bench.runs, none,
                    [&] { return bench.tool({ QStringLiteral("lazy-open") }); },
                    [&] { return bench.sqlite(db, QStringLiteral("select * from votacao limit 1;\n")); });
            }
        }
    }
    if (bench.wanted(QStringLiteral("export"))) {
        bench.freshCopy(bench.data + "/" + bigDb);
        const QString alternativeCopy = bench.work + QStringLiteral("/backup/alternative-copy.sqlite");
        bench.pair(
            QStringLiteral("Exportar"), QStringLiteral("%1 MB").arg(bigMb), QStringLiteral("cp + sync"), bench.copyRuns,
            [&] { shell(QStringLiteral("rm -rf '%1'/backup/* && sync").arg(bench.work)); },
            [&] { return bench.tool({ QStringLiteral("export") }); },
            [&] { return bench.command(QStringLiteral("cp '%1' '%2' && sync").arg(db, alternativeCopy)); });
    }
    // import: nobody else has the database open, so the tool renames the checked copy into place
    // under a write lease; import-journaled: another process holds it open (a `sleep` with the file
    // as its input), so the lease is refused and the tool restores through SQLite's journal. The
    // route is checked, not assumed: a rename gives the database a new inode, the restore keeps it.
    for (const bool held : { false, true }) {
        if (!bench.wanted(held ? QStringLiteral("import-journaled") : QStringLiteral("import"))) {
            continue;
        }
        const QString picked = bench.data + "/" + pickedDb;
        const QString safety = bench.work + QStringLiteral("/backup/alternative-safety.sqlite");
        const auto inode = [&db] {
            struct stat st {};
            return ::stat(QFile::encodeName(db).constData(), &st) == 0 ? st.st_ino : ino_t(0);
        };
        // Two anchors: plain copies, and the sqlite3 command line doing the same job safely in one
        // process (the online backup into the safety copy, then the restore inside the database's own
        // transaction; each ends with a synced commit).
        bench.compare(
            QStringLiteral("Importar"),
            QStringLiteral("%1 MB%2").arg(bigMb, held ? QStringLiteral(", journaled (another program has it open)")
                                                      : QStringLiteral(", renamed (nobody else has it open)")),
            bench.copyRuns, [&] { bench.freshCopy(bench.data + "/" + bigDb); },
            [&] {
                QProcess holder;
                if (held) {
                    holder.setStandardInputFile(db);
                    holder.start(QStringLiteral("sleep"), { QStringLiteral("600") });
                    if (!holder.waitForStarted()) {
                        fail(QStringLiteral("the process holding the database did not start"));
                    }
                }
                const ino_t before = inode();
                const Sample sample = bench.tool({ QStringLiteral("import"), picked });
                if ((inode() == before) != held) {
                    fail(QStringLiteral("the import took the other route than the one measured here"));
                }
                if (held) {
                    holder.kill();
                    holder.waitForFinished();
                }
                return sample;
            },
            { { QStringLiteral("two of cp + sync (safety copy, then the picked file)"),
                [&] {
                    return bench.command(
                        QStringLiteral("cp '%1' '%2' && sync && cp '%3' '%1' && sync").arg(db, safety, picked));
                } },
              { QStringLiteral("sqlite3, one process: .backup into the safety copy, then .restore of the picked file"),
                [&] {
                    return bench.sqlite(db,
                                        QStringLiteral(".backup main '%1'\n.restore main '%2'\n").arg(safety, picked));
                } } });
    }
    if (bench.wanted(QStringLiteral("startup"))) {
        StartupProbe probe;
        const QStringList env { QStringLiteral("QT_QPA_PLATFORM=xcb"),
                                QStringLiteral("XDG_RUNTIME_DIR=") + bench.data + "/xdg",
                                QStringLiteral("LC_ALL=C.UTF-8") };
        Spawn toolSpawn { { bench.binFolder + QStringLiteral("/../viravozedaverov") }, bench.work, env, false, {} };
        Spawn minimalSpawn {
            { bench.binFolder + QStringLiteral("/bench-minimal-window") }, bench.work, env, false, {}
        };
        // One untimed start of each, so that both find their libraries in the page cache.
        probe.measure(toolSpawn);
        probe.measure(minimalSpawn);
        bench.pair(
            QStringLiteral("Start-up to the main window shown"), QStringLiteral("-"),
            QStringLiteral("minimal Qt window, same build flags"), bench.runs * 2, [] {},
            [&] { return probe.measure(toolSpawn); }, [&] { return probe.measure(minimalSpawn); });
    }

    // The same election on a MariaDB server started for the run, then on a three-node Galera cluster
    // (the tool and the clients on node 1): the tool on the server road against the server's own
    // clients, on the votes database (no photos) loaded by the tool's import.
    const auto anyOf = [&bench](const QString& prefix, const QStringList& operations) {
        return std::any_of(operations.cbegin(), operations.cend(),
                           [&](const QString& o) { return bench.wanted(prefix + QLatin1Char('-') + o); });
    };
    const QStringList serverOperations { "nova-eleicao", "limpeza", "export", "import" };
    const QString votesFile = bench.data + "/" + votesDb;
    if (anyOf(QStringLiteral("server"), serverOperations)) {
        MariaDbServer server;
        if (!server.start()) {
            fail(QStringLiteral("no MariaDB server for the server pairs: ") + server.error());
        }
        ServerRoad road(bench, server, QStringLiteral("server"), votesLabel + QStringLiteral(", MariaDB"));
        road.load(votesFile);
        road.pairs();
    }
    if (anyOf(QStringLiteral("cluster"), serverOperations + QStringList { "hold" })) {
        GaleraCluster cluster;
        if (!cluster.start()) {
            fail(QStringLiteral("no Galera cluster for the cluster pairs: ") + cluster.error());
        }
        // A cluster node logs its changes as binary log events: the election's audit trigger, made by an
        // account without SUPER, needs the server's consent.
        for (int index = 0; index < GaleraCluster::Size; ++index) {
            ServerRoad::adminOn(cluster.node(index), QStringLiteral("SET GLOBAL log_bin_trust_function_creators = 1"));
        }
        ServerRoad road(bench, cluster.node(0), QStringLiteral("cluster"), votesLabel + QStringLiteral(", Galera 3 nós"));
        road.settle = [&cluster] {
            for (int index = 1; index < GaleraCluster::Size; ++index) {
                ServerRoad::adminOn(cluster.node(index), QStringLiteral("SET SESSION wsrep_sync_wait = 15; "
                                                                        "SELECT COUNT(*) FROM eleicao.votacao"));
            }
        };
        road.load(votesFile);
        road.pairs();
        if (road.wanted(QStringLiteral("hold"))) {
            holdUp(road, cluster);
        }
    }

    std::printf("\n%s%s", qPrintable(resultTables(bench.rows, StallTargetMs, StallTickMs)), qPrintable(bench.notes));
    return 0;
}

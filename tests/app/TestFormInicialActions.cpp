#include "ElectionTestDb.h"
#include "TestCommon.h"
#include "app/ViraVozedaverovFormInicial.h"
#include "backup/ViraVozedaverovBackup.h"
#include "base/RegularFile.h"
#include "db/ToolSettings.h"
#include "frame/tulmmsg.h"
#include "platform/ProcessLauncher.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <cstdio>
#include <future>
#include <grp.h>
#include <memory>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

// The actions of the main tools window, by pressing its real buttons offscreen, on real SQLite
// databases in a fresh folder per test.
class TestFormInicialActions : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<TestDb> m_db;
    std::unique_ptr<TFormInicial> m_window;
    std::unique_ptr<ModalAnswerer> m_answerer;
    QByteArray m_path;

    // Markers lie beside the executable: this program runs from a private copy, so that folder is its own.
    // Files of the same names in the current folder are the user's: the tool never touches them.
    static constexpr const char* UserFileContent = "do usuario";

    QPushButton* button(const char* name) const { return m_window->findChild<QPushButton*>(QLatin1String(name)); }

    void click(const char* name)
    {
        QPushButton* target = button(name);
        QVERIFY2(target, name);
        QTest::mouseClick(target, Qt::LeftButton);
    }

    static QString logText()
    {
        QFile log(TFilesDFUtils::New()->GetExeName() + QStringLiteral(".log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    QString value(const QString& sql) { return m_db->value(sql); }

    // A message as the box shows it: carriage returns become line breaks.
    static QString shown(QString text) { return text.replace(QChar(13), QLatin1Char('\n')); }

    // A folder of stand-in programs, made the only folder searched for programs.
    QString standInFolder()
    {
        const QString folder = m_folder->file(QStringLiteral("bin"));
        QDir().mkpath(folder);
        qputenv("PATH", QFile::encodeName(folder));
        return folder;
    }

    // A shell script that writes its arguments, one a line, to record and ends with exitCode.
    static bool writeStandIn(const QString& folder, const QString& name, const QString& record, int exitCode)
    {
        QFile script(folder + QLatin1Char('/') + name);
        if (!script.open(QIODevice::WriteOnly)) {
            return false;
        }
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.part'\n/bin/mv '%1.part' '%1'\nexit %2\n")
                         .arg(record)
                         .arg(exitCode)
                         .toUtf8());
        script.close();
        return script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // An election in progress: three voters who voted, votes, rounds and both marker files.
    void fillElection()
    {
        QVERIFY(m_db->exec(QStringLiteral("begin")));
        for (const char* ra : { "101", "102", "103" }) {
            QVERIFY(m_db->exec(
                QStringLiteral("insert into eleitores (RA, NOME, VOTOU) values ('%1', 'Aluno', 'SIM')").arg(ra)));
        }
        QVERIFY(ElectionTestDb::addVote(*m_db, QStringLiteral("0"), QStringLiteral("INICIADA")) > 0);
        for (int i = 0; i < 200; ++i) {
            QVERIFY(ElectionTestDb::addVote(*m_db, QStringLiteral("101"), QString(), QString(1000, QLatin1Char('x')))
                    > 0);
        }
        QVERIFY(ElectionTestDb::addVote(*m_db, QStringLiteral("0"), QStringLiteral("ENCERRADA")) > 0);
        QVERIFY(m_db->exec(QStringLiteral("insert into turno (DESCRICAO) values ('primeiro'), ('segundo')")));
        QVERIFY(m_db->exec(QStringLiteral("commit")));
        QVERIFY(putMarker("vka", "apuracao"));
        QVERIFY(putMarker("vkz", "zeresima"));
    }

    // Everything fillElection put in place is still there.
    void verifyElectionUntouched()
    {
        QCOMPARE(value(QStringLiteral("select group_concat(VOTOU) from eleitores")), QStringLiteral("SIM,SIM,SIM"));
        QCOMPARE(value(QStringLiteral("select count(*) from votacao")), QStringLiteral("202"));
        QCOMPARE(value(QStringLiteral("select count(*) from turno")), QStringLiteral("2"));
        QCOMPARE(value(QStringLiteral("select count(*) from sqlite_sequence")), QStringLiteral("3"));
        QVERIFY(QFile::exists(markerPath("vka")));
        QVERIFY(QFile::exists(markerPath("vkz")));
    }

    // Names in the backup folder, hidden ones included.
    static QStringList backupFiles()
    {
        return QDir(QStringLiteral("backup"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // The safety copy's name for a moment, and for a numbered try after it.
    static QString safetyName(const QDateTime& moment, int attempt = 1)
    {
        const QString stamp = TFormBackup::BackupStamp(moment);
        return attempt == 1 ? stamp + QStringLiteral("-antes-nova-eleicao.sqlite")
                            : stamp + QStringLiteral("-%1-antes-nova-eleicao.sqlite").arg(attempt);
    }

    void verifyIdle()
    {
        QVERIFY(m_answerer->unexpected().isEmpty());
        QCOMPARE(m_answerer->pending(), 0);
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(m_window->isEnabled());
    }

private slots:
    void initTestCase()
    {
        m_path = qgetenv("PATH");
        QApplication::setQuitOnLastWindowClosed(false);
    }

    void init()
    {
        QVERIFY2(ProcessLauncher::executableFolder().endsWith("/form-inicial/"),
                 qPrintable(ProcessLauncher::executableFolder()));
        QFile::remove(markerPath("vka"));
        QFile::remove(markerPath("vkz"));
        m_folder = std::make_unique<TestFolder>();
        QVERIFY(m_folder->isValid());
        QVERIFY(m_folder->write(QStringLiteral("vka"), UserFileContent));
        QVERIFY(m_folder->write(QStringLiteral("vkz"), UserFileContent));
        const QString path = ElectionTestDb::create();
        QVERIFY(!path.isEmpty());
        QVERIFY(ElectionTestDb::writeSettings(path));
        m_db = std::make_unique<TestDb>(path);
        QVERIFY(m_db->isOpen());
        m_window = std::make_unique<TFormInicial>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_answerer = std::make_unique<ModalAnswerer>();
    }

    void cleanup()
    {
        qputenv("PATH", m_path);
        if (m_folder) {
            QCOMPARE(m_folder->read(QStringLiteral("vka")), QByteArray(UserFileContent));
            QCOMPARE(m_folder->read(QStringLiteral("vkz")), QByteArray(UserFileContent));
        }
        m_answerer.reset();
        m_window.reset();
        m_db.reset();
        m_folder.reset();
    }

    void novaEleicaoNotConfirmed_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("No") << false;
        QTest::newRow("box closed") << true;
    }

    void novaEleicaoNotConfirmed()
    {
        QFETCH(bool, closeBox);
        fillElection();
        if (closeBox) {
            m_answerer->closeWindow();
        } else {
            m_answerer->press(QMessageBox::No);
        }
        click("BitBtnLimparVotos");
        QCOMPARE(m_answerer->seen().size(), 1);
        const SeenBox question = m_answerer->seen().at(0);
        QCOMPARE(question.text, shown(tulmmsg::text(tulmmsg::Entry::limparvotos)));
        QCOMPARE(question.title, QStringLiteral("Escolha uma opção"));
        QCOMPARE(question.icon, QMessageBox::Warning);
        verifyElectionUntouched();
        verifyIdle();
        // No writes, no copy.
        QCOMPARE(backupFiles(), QStringList());
    }

    void novaEleicao_data()
    {
        QTest::addColumn<bool>("markers");
        QTest::newRow("markers present") << true;
        QTest::newRow("markers absent") << false;
    }

    void novaEleicao()
    {
        QFETCH(bool, markers);
        fillElection();
        if (!markers) {
            QVERIFY(QFile::remove(markerPath("vka")));
            QVERIFY(QFile::remove(markerPath("vkz")));
        }
        const qint64 sizeBefore = QFileInfo(ElectionTestDb::databasePath()).size();
        const QString dumpBefore = dumpDb(ElectionTestDb::databasePath());
        const QDateTime start = QDateTime::currentDateTime();

        m_answerer->press(QMessageBox::Yes).press(QMessageBox::Ok);
        click("BitBtnLimparVotos");

        // The election as it was, kept whole in the backup folder under its stamped name.
        const QStringList kept = backupFiles();
        QCOMPARE(kept.size(), 1);
        QVERIFY2(kept.constFirst() == safetyName(start) || kept.constFirst() == safetyName(QDateTime::currentDateTime()),
                 qPrintable(kept.constFirst()));
        QCOMPARE(dumpDb(QStringLiteral("backup/") + kept.constFirst()), dumpBefore);
        QVERIFY(dumpBefore.contains(QStringLiteral("'ENCERRADA'")));

        QCOMPARE(m_answerer->seen().size(), 2);
        const SeenBox done = m_answerer->seen().at(1);
        QCOMPARE(done.text, QStringLiteral("Tabelas foram limpas."));
        QCOMPARE(done.title, QStringLiteral("Informação"));
        QCOMPARE(done.icon, QMessageBox::Information);
        verifyIdle();
        QVERIFY(logText().isEmpty());

        QCOMPARE(value(QStringLiteral("select group_concat(VOTOU) from eleitores")), QStringLiteral("NAO,NAO,NAO"));
        QCOMPARE(value(QStringLiteral("select count(*) from votacao")), QStringLiteral("0"));
        QCOMPARE(value(QStringLiteral("select count(*) from turno")), QStringLiteral("0"));
        QCOMPARE(value(QStringLiteral("select count(*) from sqlite_sequence where name in ('votacao', 'turno')")),
                 QStringLiteral("0"));
        // The voters keep their numbering; the file was compacted.
        QCOMPARE(value(QStringLiteral("select seq from sqlite_sequence where name = 'eleitores'")),
                 QStringLiteral("3"));
        QCOMPARE(value(QStringLiteral("pragma freelist_count")), QStringLiteral("0"));
        QVERIFY(QFileInfo(ElectionTestDb::databasePath()).size() < sizeBefore / 4);
        QVERIFY(!QFile::exists(markerPath("vka")));
        QVERIFY(!QFile::exists(markerPath("vkz")));

        // The next rows start from 1 again.
        QCOMPARE(ElectionTestDb::addVote(*m_db, QStringLiteral("101"), QStringLiteral("INICIADA")), 1);
        QVERIFY(m_db->exec(QStringLiteral("insert into turno (DESCRICAO) values ('novo')")));
        QCOMPARE(value(QStringLiteral("select max(ID) from turno")), QStringLiteral("1"));
    }

    void novaEleicaoNeverReplacesACopy()
    {
        fillElection();
        const QString dumpBefore = dumpDb(ElectionTestDb::databasePath());
        // Copies kept earlier under this minute's names and the next one's.
        const QDateTime now = QDateTime::currentDateTime();
        QStringList earlier;
        for (const QDateTime& moment : { now, now.addSecs(60) }) {
            earlier << safetyName(moment) << safetyName(moment, 2);
        }
        for (const QString& name : earlier) {
            QVERIFY(m_folder->write(QStringLiteral("backup/") + name, name.toUtf8()));
        }

        m_answerer->press(QMessageBox::Yes).press(QMessageBox::Ok);
        click("BitBtnLimparVotos");
        QCOMPARE(m_answerer->seen().size(), 2);
        QCOMPARE(m_answerer->seen().at(1).text, QStringLiteral("Tabelas foram limpas."));

        for (const QString& name : earlier) {
            QCOMPARE(m_folder->read(QStringLiteral("backup/") + name), name.toUtf8());
        }
        QStringList added = backupFiles();
        for (const QString& name : earlier) {
            added.removeOne(name);
        }
        QCOMPARE(added.size(), 1);
        QVERIFY2(added.constFirst() == safetyName(now, 3) || added.constFirst() == safetyName(now.addSecs(60), 3),
                 qPrintable(added.constFirst()));
        QCOMPARE(dumpDb(QStringLiteral("backup/") + added.constFirst()), dumpBefore);
    }

    void novaEleicaoKeepsWindowsAlive_data()
    {
        QTest::addColumn<bool>("large");
        QTest::newRow("small database: no progress window") << false;
        QTest::newRow("large database: progress window, windows repaint") << true;
    }

    // The safety copy and the two compactions of a large election take seconds on the window's own
    // thread: the event loop keeps turning, and a progress window says what is being done.
    void novaEleicaoKeepsWindowsAlive()
    {
        QFETCH(bool, large);
        fillElection();
        if (large) {
            // Photos until the one compaction takes a second here, so that the whole
            // action lasts a second or two on any machine.
            const QString morePhotos = QStringLiteral(
                "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1)"
                " insert into fotos_eleitores (RA, FOTO) select i, randomblob(400) from n");
            int photos = 20000;
            QVERIFY(m_db->exec(morePhotos.arg(photos)));
            for (;;) {
                QElapsedTimer vacuum;
                vacuum.start();
                QVERIFY(m_db->exec(QStringLiteral("vacuum")));
                if (vacuum.elapsed() >= 1000 || photos >= 1280000) {
                    qInfo("%d photos, a compaction in %lld ms", photos, vacuum.elapsed());
                    break;
                }
                QVERIFY(m_db->exec(morePhotos.arg(photos)));
                photos *= 2;
            }
        }

        // What the user would see: each text the progress window was painted with, and the ticks of
        // a timer on the window's thread.
        struct Watcher : QObject
        {
            QStringList painted;
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (event->type() == QEvent::Paint && watched->isWidgetType()) {
                    if (auto* dialog = qobject_cast<QProgressDialog*>(static_cast<QWidget*>(watched)->window());
                        dialog && (painted.isEmpty() || painted.last() != dialog->labelText())) {
                        painted << dialog->labelText();
                    }
                }
                return false;
            }
        } watcher;
        qApp->installEventFilter(&watcher);
        QElapsedTimer clock;
        QList<double> ticks;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, &ticker, [&] { ticks << double(clock.nsecsElapsed()) / 1e6; });
        ticker.start(10);

        m_answerer->stampWith(&clock).press(QMessageBox::Yes).press(QMessageBox::Ok);
        clock.start();
        click("BitBtnLimparVotos");
        ticker.stop();
        qApp->removeEventFilter(&watcher);

        QCOMPARE(m_answerer->seen().size(), 2);
        QCOMPARE(m_answerer->seen().at(1).text, QStringLiteral("Tabelas foram limpas."));
        verifyIdle();
        QCOMPARE(value(QStringLiteral("select count(*) from votacao")), QStringLiteral("0"));
        QVERIFY(m_window->findChildren<QProgressDialog*>().isEmpty());
        if (!large) {
            QCOMPARE(watcher.painted, QStringList());
            return;
        }
        // From the answer to the question to the closing message.
        const double from = m_answerer->seen().at(0).atMs;
        const double to = m_answerer->seen().at(1).atMs;
        int during = 0;
        double gap = 0;
        double last = from;
        for (double tick : ticks) {
            if (tick > from && tick < to) {
                ++during;
                gap = qMax(gap, tick - last);
                last = tick;
            }
        }
        const double seconds = (to - from) / 1000;
        const QString seen = QStringLiteral("%1 ticks in %2 s, longest gap %3 ms; painted: %4")
                                 .arg(during)
                                 .arg(seconds)
                                 .arg(qMax(gap, to - last))
                                 .arg(watcher.painted.join(QStringLiteral(" | ")));
        qInfo("%s", qPrintable(seen));
        QVERIFY2(seconds > 0.8, qPrintable(seen));
        // Throughout, the second half of each compaction included (the engine writes the compacted
        // file back in one call that calls no progress back): at least ten repaints a second.
        QVERIFY2(during >= 10 * seconds, qPrintable(seen));
        QVERIFY2(qMax(gap, to - last) < 250, qPrintable(seen));
        QVERIFY2(watcher.painted.contains(QStringLiteral("Compactando o banco de dados…")), qPrintable(seen));
        // The clearing is one short transaction, over before the window shows; when painted, it
        // comes before the compaction, done once at the end.
        QVERIFY2(watcher.painted.last() == QStringLiteral("Compactando o banco de dados…")
                     && watcher.painted.count(QStringLiteral("Compactando o banco de dados…")) == 1,
                 qPrintable(seen));
    }

    void novaEleicaoWithoutTurno()
    {
        QVERIFY(m_db->exec(QStringLiteral("drop table turno")));
        QVERIFY(m_db->exec(QStringLiteral("insert into eleitores (RA, VOTOU) values ('101', 'SIM')")));
        QCOMPARE(ElectionTestDb::addVote(*m_db, QStringLiteral("101"), QStringLiteral("ENCERRADA")), 1);
        QVERIFY(putMarker("vka", "apuracao"));
        QVERIFY(putMarker("vkz", "zeresima"));

        m_answerer->press(QMessageBox::Yes).press(QMessageBox::Ok);
        click("BitBtnLimparVotos");

        QCOMPARE(m_answerer->seen().size(), 2);
        const SeenBox error = m_answerer->seen().at(1);
        QVERIFY2(error.text.startsWith(QStringLiteral("Problemas ao acessar a tabela\n")), qPrintable(error.text));
        QVERIFY2(error.text.contains(QStringLiteral("turno")), qPrintable(error.text));
        QCOMPARE(error.title, QStringLiteral("Erro"));
        QCOMPARE(error.icon, QMessageBox::Critical);
        verifyIdle();

        // All or nothing: the statements before the failing one are undone; the markers stay.
        QVERIFY2(error.text.contains(QStringLiteral("Nada foi alterado.")), qPrintable(error.text));
        QCOMPARE(value(QStringLiteral("select VOTOU from eleitores")), QStringLiteral("SIM"));
        QCOMPARE(value(QStringLiteral("select count(*) from votacao")), QStringLiteral("1"));
        QCOMPARE(value(QStringLiteral("select count(*) from sqlite_sequence where name = 'votacao'")),
                 QStringLiteral("1"));
        QVERIFY(QFile::exists(markerPath("vka")));
        QVERIFY(QFile::exists(markerPath("vkz")));

        const QString log = logText();
        QCOMPARE(log.count(QStringLiteral("\r\n")), 1);
        QVERIFY2(log.contains(QStringLiteral("[ -> Problemas ao acessar a tabela")), qPrintable(log));
    }

    void novaEleicaoFailureWithLogBlocked()
    {
        QVERIFY(m_db->exec(QStringLiteral("drop table turno")));
        // A folder where the log file should be: the log cannot be written.
        QVERIFY(QDir().mkdir(TFilesDFUtils::New()->GetExeName() + QStringLiteral(".log")));
        m_answerer->press(QMessageBox::Yes).press(QMessageBox::Ok);
        click("BitBtnLimparVotos");

        QCOMPARE(m_answerer->seen().size(), 2);
        const QString text = m_answerer->seen().at(1).text;
        QVERIFY2(text.startsWith(QStringLiteral("Problemas ao acessar a tabela\n")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("\n\nNão foi possível gravar no arquivo de log")), qPrintable(text));
        verifyIdle();
    }

    // Every connect reads the voting program's connection record, once per action: a malformed one is
    // shown in its box, and the election is cleared all the same.
    void novaEleicaoWithMalformedRecordFile()
    {
        fillElection();
        QVERIFY(m_folder->write(QStringLiteral("config/zozoviruvizi.config"), "abc|\r\n\r\ndef|\r\n"));
        m_answerer->press(QMessageBox::Yes).press(QMessageBox::Ok).press(QMessageBox::Ok);
        click("BitBtnLimparVotos");

        QCOMPARE(m_answerer->seen().size(), 3);
        const QString record = m_answerer->seen().at(1).text;
        QVERIFY2(record.contains(QStringLiteral("Erro ao processar o arquivo!")), qPrintable(record));
        QCOMPARE(m_answerer->seen().at(2).text, QStringLiteral("Tabelas foram limpas."));
        verifyIdle();
        QCOMPARE(value(QStringLiteral("select count(*) from votacao")), QStringLiteral("0"));
        QCOMPARE(backupFiles().size(), 1);
    }

    void novaEleicaoWithoutConnection()
    {
        fillElection();
        QVERIFY(QFile::remove(QStringLiteral("config/Tulm.config")));
        m_answerer->press(QMessageBox::Yes).press(QMessageBox::Ok);
        click("BitBtnLimparVotos");

        QCOMPARE(m_answerer->seen().size(), 2);
        // The cause, then that nothing changed; the election could not be held, so no copy was made.
        const QString text = m_answerer->seen().at(1).text;
        QCOMPARE(text, shown(crText({ QStringLiteral("Problema na conexão com banco de dados."), QString(),
                                      QStringLiteral("Sem conexão com o banco de dados"),
                                      QStringLiteral("Arquivo não encontrado"), QStringLiteral("Nada foi alterado.") })));
        verifyIdle();
        verifyElectionUntouched();
        QCOMPARE(backupFiles(), QStringList());
    }

    // The voting program writes for a moment while the statements start: they wait for it, and the
    // clicks made meanwhile are not taken.
    void novaEleicaoWaitsForALock()
    {
        fillElection();
        std::promise<bool> locked;
        std::future<bool> lockTaken = locked.get_future();
        QPushButton* again = button("BitBtnLimparVotos");
        QPushButton* other = button("BitBtnNovaEleicao");
        // Clicks as the window system would deliver them, worked out here on the window's thread.
        QList<std::pair<QPushButton*, QPointF>> clicks;
        for (QPushButton* target : { again, other }) {
            clicks.append({ target, QRectF(target->rect()).center() });
        }
        const QString database = ElectionTestDb::databasePath();
        std::unique_ptr<QThread> votingProgram(QThread::create([&locked, clicks, database] {
            TestDb writer(database);
            const bool held = writer.exec(QStringLiteral("begin exclusive; insert into turno (DESCRICAO) values "
                                                         "('gravando')"));
            locked.set_value(held);
            if (!held) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            for (const auto& [target, centre] : clicks) {
                for (QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
                    QCoreApplication::postEvent(
                        target, new QMouseEvent(type, centre, centre, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            writer.exec(QStringLiteral("commit"));
        }));
        votingProgram->start();
        if (!lockTaken.get()) {
            votingProgram->wait();
            QFAIL("the second connection could not take its lock");
        }

        m_answerer->press(QMessageBox::Yes).press(QMessageBox::Ok);
        QElapsedTimer timer;
        timer.start();
        click("BitBtnLimparVotos");
        votingProgram->wait();
        QTest::qWait(100);

        QVERIFY(timer.elapsed() >= 800);
        QCOMPARE(m_answerer->seen().size(), 2);
        QCOMPARE(m_answerer->seen().at(1).text, QStringLiteral("Tabelas foram limpas."));
        verifyIdle();
        // The voting program's row went in before the reset, and went with it.
        QCOMPARE(value(QStringLiteral("select count(*) from turno")), QStringLiteral("0"));
        QCOMPARE(value(QStringLiteral("select group_concat(VOTOU) from eleitores")), QStringLiteral("NAO,NAO,NAO"));
    }

    // The voting program holds its write lock for a second and a half: LIMPEZA's delete waits for it
    // on the worker, and the windows' thread goes on turning its event loop (it is the one that
    // releases the lock here).
    void limpezaWaitsForTheVotingProgram()
    {
        QVERIFY(ElectionTestDb::addVote(*m_db, QStringLiteral("0"), QStringLiteral("INICIADA")) == 1);
        QVERIFY(ElectionTestDb::addVote(*m_db, QStringLiteral("0"), QStringLiteral("ENCERRADA")) == 2);
        TestDb votingProgram(m_db->value(QStringLiteral("select file from pragma_database_list")));
        QVERIFY(votingProgram.exec(QStringLiteral("begin exclusive; update turno set DESCRICAO = 'gravando'")));
        bool released = false;
        QTimer::singleShot(1500, this, [&] { released = votingProgram.exec(QStringLiteral("commit")); });

        m_answerer->press(QMessageBox::Ok);
        WindowTicks ticks;
        ticks.start();
        click("BitBtnNovaEleicao");
        ticks.stop();

        qInfo("%s", qPrintable(ticks.describe()));
        QVERIFY(released);
        QCOMPARE(m_answerer->seen().value(0).text, QStringLiteral("Limpeza feita"));
        QCOMPARE(ElectionTestDb::voteIds(*m_db), QStringLiteral("1"));
        QVERIFY2(ticks.lastedMs() >= 1400, qPrintable(ticks.describe()));
        QVERIFY2(ticks.longestGapMs() < 250, qPrintable(ticks.describe()));
    }

    void limpeza_data()
    {
        QTest::addColumn<int>("closingRows");
        QTest::addColumn<bool>("marker");
        QTest::addColumn<QString>("remaining");

        // Rows 1 INICIADA, 2 and 3 votes, then the closing rows.
        QTest::newRow("no closing row") << 0 << true << "1,2,3";
        QTest::newRow("one closing row") << 1 << true << "1,2,3";
        QTest::newRow("two closing rows") << 2 << true << "1,2,3,4";
        QTest::newRow("one closing row, no marker") << 1 << false << "1,2,3";
    }

    void limpeza()
    {
        QFETCH(int, closingRows);
        QFETCH(bool, marker);
        QFETCH(QString, remaining);

        QVERIFY(ElectionTestDb::addVote(*m_db, QStringLiteral("0"), QStringLiteral("INICIADA")) == 1);
        QVERIFY(ElectionTestDb::addVote(*m_db, QStringLiteral("101"), QString(), QStringLiteral("12")) == 2);
        QVERIFY(ElectionTestDb::addVote(*m_db, QStringLiteral("102"), QString(), QStringLiteral("13")) == 3);
        for (int i = 0; i < closingRows; ++i) {
            QVERIFY(ElectionTestDb::addVote(*m_db, QStringLiteral("0"), QStringLiteral("ENCERRADA")) > 3);
        }
        if (marker) {
            QVERIFY(putMarker("vka", "apuracao"));
        }
        QVERIFY(putMarker("vkz", "zeresima"));

        m_answerer->press(QMessageBox::Ok);
        click("BitBtnNovaEleicao");

        QCOMPARE(m_answerer->seen().size(), 1);
        QCOMPARE(m_answerer->seen().at(0).text, QStringLiteral("Limpeza feita"));
        QCOMPARE(m_answerer->seen().at(0).icon, QMessageBox::Information);
        verifyIdle();
        QCOMPARE(ElectionTestDb::voteIds(*m_db), remaining);
        QVERIFY(!QFile::exists(markerPath("vka")));
        QVERIFY(QFile::exists(markerPath("vkz")));
        QVERIFY(logText().isEmpty());
    }

    void settingsReadOncePerAction_data()
    {
        QTest::addColumn<QString>("buttonName");
        QTest::addColumn<bool>("confirm"); // a question comes before the action
        QTest::newRow("Nova Eleição, seven statements") << "BitBtnLimparVotos" << true;
        QTest::newRow("LIMPEZA") << "BitBtnNovaEleicao" << false;
    }

    // Opens are counted by the system (inotify), not timed: one parse of the settings and one read of
    // the MariaDB connection file per action, however many statements connect.
    void settingsReadOncePerAction()
    {
        QFETCH(QString, buttonName);
        QFETCH(bool, confirm);

        QVERIFY(ElectionTestDb::addVote(*m_db, QStringLiteral("0"), QStringLiteral("ENCERRADA")) == 1);
        QVERIFY(m_folder->write(QStringLiteral("config/zozoviruvizi.config"), "x|y|z|w|MariaDB-10|lib|3306\r\n"));
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        auto closeWatch = qScopeGuard([watch] { ::close(watch); });
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(m_folder->file(QStringLiteral("config"))).constData(),
                                    IN_OPEN)
                >= 0);

        if (confirm) {
            m_answerer->press(QMessageBox::Yes);
        }
        m_answerer->press(QMessageBox::Ok);
        click(qPrintable(buttonName));
        verifyIdle();
        QVERIFY(logText().isEmpty());

        QMap<QString, int> opens;
        alignas(inotify_event) char buffer[65536];
        ssize_t got;
        while ((got = ::read(watch, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0) {
                    ++opens[QString::fromLocal8Bit(event->name)];
                }
                at += sizeof(inotify_event) + event->len;
            }
        }
        const QString settingsName = QFileInfo(ToolSettings::FilePath()).fileName();
        QCOMPARE(opens.value(settingsName), 1);
        QCOMPARE(opens.value(QStringLiteral("zozoviruvizi.config")), 1);
    }

    void limpezaAsksForSettingsFirst()
    {
        QCOMPARE(ElectionTestDb::addVote(*m_db, QStringLiteral("0"), QStringLiteral("ENCERRADA")), 1);
        QVERIFY(putMarker("vka", "apuracao"));
        QVERIFY(QFile::remove(ElectionTestDb::toolSettingsFile()));
        const QString database = ElectionTestDb::databasePath();
        bool vkaPresentWhenAsked = false;
        m_answerer
            ->then([&](QWidget* dialog) {
                vkaPresentWhenAsked = QFile::exists(markerPath("vka"));
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("EditNomeBanco"));
                auto* library = dialog->findChild<QLineEdit*>(QStringLiteral("EditCaminhoBiblioteca"));
                auto* save = dialog->findChild<QPushButton*>(QStringLiteral("ButtonGravar"));
                if (!name || !library || !save) {
                    dialog->close();
                    return;
                }
                name->setText(database);
                library->setText(QStringLiteral("libsqlite3.so.0"));
                save->click();
            })
            .press(QMessageBox::Ok);
        click("BitBtnNovaEleicao");

        QCOMPARE(m_answerer->seen().size(), 2);
        QCOMPARE(m_answerer->seen().at(0).className, QStringLiteral("TFrmsConfigDB"));
        QCOMPARE(m_answerer->seen().at(1).text, QStringLiteral("Limpeza feita"));
        verifyIdle();
        // The marker went before the dialog; the row went with the settings just written.
        QVERIFY(!vkaPresentWhenAsked);
        QVERIFY(QFile::exists(ElectionTestDb::toolSettingsFile()));
        QCOMPARE(ElectionTestDb::voteIds(*m_db), QString());
    }

    // A closing row that another table still refers to cannot be deleted: the user is told so.
    void limpezaDeleteRefused()
    {
        QCOMPARE(ElectionTestDb::addVote(*m_db, QStringLiteral("0"), QStringLiteral("ENCERRADA")), 1);
        QVERIFY(m_db->exec(QStringLiteral("create table apuracao (VOTACAO_ID integer references votacao (ID))")));
        QVERIFY(m_db->exec(QStringLiteral("insert into apuracao values (1)")));

        m_answerer->press(QMessageBox::Ok);
        click("BitBtnNovaEleicao");

        QCOMPARE(m_answerer->seen().size(), 1);
        const SeenBox error = m_answerer->seen().at(0);
        QVERIFY2(error.text.startsWith(QStringLiteral("Problemas ao acessar a tabela\n")), qPrintable(error.text));
        QVERIFY2(error.text.contains(QStringLiteral("FOREIGN KEY")), qPrintable(error.text));
        QCOMPARE(error.icon, QMessageBox::Critical);
        verifyIdle();
        QCOMPARE(ElectionTestDb::voteIds(*m_db), QStringLiteral("1"));
        QVERIFY(logText().contains(QStringLiteral("[ Delete ] [ -> Problemas ao acessar a tabela")));
    }

    // A select that fails, at its start or on the way to the last closing row: the helper's report is
    // the one box the user reads, and the database is left exactly as it was.
    void limpezaSelectFails_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no votacao table") << "no table"
                                          << "votacao";
        QTest::newRow("no SITUACAO column") << "no column"
                                            << "SITUACAO";
        QTest::newRow("rows past the first unreadable") << "torn pages"
                                                        << "malformed";
    }

    void limpezaSelectFails()
    {
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        const QString database = ElectionTestDb::databasePath();
        if (damage == QLatin1String("no table")) {
            QVERIFY(m_db->exec(QStringLiteral("drop table votacao")));
        } else if (damage == QLatin1String("no column")) {
            QVERIFY(m_db->exec(QStringLiteral("drop table votacao")));
            QVERIFY(m_db->exec(QStringLiteral("create table votacao (ID integer primary key autoincrement, RA text)")));
            QVERIFY(m_db->exec(QStringLiteral("insert into votacao (RA) values ('0'), ('101')")));
        } else {
            // Closing rows over many pages; the last pages are overwritten, so the first row reads and
            // the way to the last one fails.
            QVERIFY(m_db->exec(QStringLiteral("begin")));
            for (int i = 0; i < 300; ++i) {
                QVERIFY(ElectionTestDb::addVote(*m_db, QStringLiteral("0"), QStringLiteral("ENCERRADA"),
                                                QString(2000, QLatin1Char('v')))
                        > 0);
            }
            QVERIFY(m_db->exec(QStringLiteral("commit")));
            m_db.reset();
            QFile file(database);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(file.size() - 40 * 4096));
            QCOMPARE(file.write(QByteArray(40 * 4096, char(0xff))), qint64(40 * 4096));
            file.close();
        }
        m_db.reset();
        QVERIFY(putMarker("vka", "apuracao"));
        QFile before(database);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        before.close();

        m_answerer->press(QMessageBox::Ok);
        click("BitBtnNovaEleicao");

        QCOMPARE(m_answerer->seen().size(), 1);
        const SeenBox report = m_answerer->seen().at(0);
        QVERIFY2(report.text.startsWith(QStringLiteral("Sem conexão com banco de dados\n")), qPrintable(report.text));
        QVERIFY2(report.text.contains(reason), qPrintable(report.text));
        verifyIdle();
        QFile after(database);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QVERIFY(after.readAll() == bytes);
        QVERIFY(!QFile::exists(markerPath("vka")));
        const QString log = logText();
        QCOMPARE(log.count(QStringLiteral("\r\n")), 1);
        QVERIFY2(log.contains(QStringLiteral("[ Execute / Open ]")), qPrintable(log));
    }

    // The tool's settings file is there but cannot be read: one box says why, and no select is tried
    // on a connection that was never configured (its empty protocol made a second, misleading box).
    void limpezaUnreadableSettings_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("above the size of a settings file") << "<ConnectionString><Connection>"
                + QByteArray(RegularFile::SmallFileLimit, ' ') + "</Connection></ConnectionString>"
                                                           << "é grande demais";
        QTest::newRow("not well-formed") << QByteArray("<ConnectionString><Connection><Protocol>sqlite-3</Connection>")
                                         << "não é um XML válido";
    }

    void limpezaUnreadableSettings()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QCOMPARE(ElectionTestDb::addVote(*m_db, QStringLiteral("0"), QStringLiteral("ENCERRADA")), 1);
        QFile settings(ElectionTestDb::toolSettingsFile());
        QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate) && settings.write(content) == content.size());
        settings.close();

        m_answerer->press(QMessageBox::Ok);
        click("BitBtnNovaEleicao");

        QCOMPARE(m_answerer->seen().size(), 1);
        QVERIFY2(m_answerer->unexpected().isEmpty(), qPrintable(m_answerer->unexpected().value(0).text));
        const SeenBox box = m_answerer->seen().at(0);
        QVERIFY2(box.text.startsWith(QStringLiteral("Não foi possível ler um ou mais elementos\n")),
                 qPrintable(box.text));
        QVERIFY2(box.text.contains(reason), qPrintable(box.text));
        QVERIFY2(!box.text.contains(QStringLiteral("Protocolo")), qPrintable(box.text));
        QCOMPARE(box.icon, QMessageBox::Critical);
        verifyIdle();
        QCOMPARE(ElectionTestDb::voteIds(*m_db), QStringLiteral("1"));
    }

    void encerrarTodas_data()
    {
        QTest::addColumn<bool>("standIn");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("copies running") << true << 0;
        QTest::newRow("nothing running") << true << 1;
        QTest::newRow("no kill program") << false << 0;
    }

    void encerrarTodas()
    {
        QFETCH(bool, standIn);
        QFETCH(int, exitCode);
        const QString folder = standInFolder();
        const QString record = m_folder->file(QStringLiteral("pkill-arguments"));
        m_answerer->press(QMessageBox::Yes);
        if (standIn) {
            QVERIFY(writeStandIn(folder, QStringLiteral("pkill"), record, exitCode));
        } else {
            m_answerer->press(QMessageBox::Ok); // the launcher's own report
        }
        m_answerer->press(QMessageBox::Ok);
        click("BitBtnLimparVotos1");

        const QList<SeenBox> seen = m_answerer->seen();
        QCOMPARE(seen.first().text, shown(tulmmsg::text(tulmmsg::Entry::encerrartodas)));
        QCOMPARE(seen.first().icon, QMessageBox::Warning);
        QCOMPARE(seen.last().text, QStringLiteral("Todas Tulms foram fechadas."));
        QCOMPARE(seen.last().icon, QMessageBox::Information);
        verifyIdle();
        if (standIn) {
            QCOMPARE(seen.size(), 2);
            QTRY_VERIFY(QFile::exists(record));
            QCOMPARE(m_folder->read(QStringLiteral("pkill-arguments")), QByteArray("-KILL\n^vavodizoviz\n"));
        } else {
            QCOMPARE(seen.size(), 3);
            QCOMPARE(seen.at(1).text, QStringLiteral("Comando não pode ser executado"));
        }
    }

    // A copy of the voting program survives the kill step: one of another account (pkill: "Operation not
    // permitted"), or one of this account that the kill missed. The tool looks again and says so
    // instead of "Todas Tulms foram fechadas.". The kill step is a stand-in that ends nobody; the copy
    // is this test's own "sleep" started under the voting program's name.
    void encerrarTodasWhenACopySurvives_data()
    {
        QTest::addColumn<bool>("otherUser");
        QTest::addColumn<QString>("says");
        QTest::newRow("another user's copy") << true << "pertence a outro usuário deste computador (nobody)";
        QTest::newRow("own copy the kill missed") << false << "não foi encerrado";
    }

    void encerrarTodasWhenACopySurvives()
    {
        QFETCH(bool, otherUser);
        QFETCH(QString, says);
        if (otherUser && ::geteuid() != 0) {
            QSKIP("only root can start a program as another account");
        }
        QTemporaryDir programs;
        QVERIFY(programs.isValid());
        // Reachable by every account; exec of a link gives the process the link's name.
        QVERIFY(QFile::setPermissions(programs.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                           | QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup
                                                           | QFile::ExeGroup));
        const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"), { "/usr/bin", "/bin" });
        QVERIFY(!sleep.isEmpty());
        const QString votingProgram = programs.filePath(QStringLiteral("vavodizoviz"));
        QVERIFY(QFile::link(sleep, votingProgram));
        QProcess copy;
        if (otherUser) {
            copy.setChildProcessModifier([] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
                    ::_exit(127);
                }
            });
        }
        copy.start(votingProgram, { QStringLiteral("300") });
        QVERIFY(copy.waitForStarted());
        const qint64 pid = copy.processId();
        const QString record = m_folder->file(QStringLiteral("pkill-arguments"));
        QVERIFY(writeStandIn(standInFolder(), QStringLiteral("pkill"), record, 1));
        m_answerer->press(QMessageBox::Yes);
        m_answerer->press(QMessageBox::Ok);
        click("BitBtnLimparVotos1");
        const bool survived = copy.state() == QProcess::Running;
        copy.kill();
        copy.waitForFinished();

        QVERIFY(survived);
        QTRY_VERIFY(QFile::exists(record));
        QCOMPARE(m_folder->read(QStringLiteral("pkill-arguments")), QByteArray("-KILL\n^vavodizoviz\n"));
        const QList<SeenBox> seen = m_answerer->seen();
        QCOMPARE(seen.size(), 2);
        const SeenBox report = seen.at(1);
        QCOMPARE(report.icon, QMessageBox::Critical);
        QVERIFY2(report.text.contains(QStringLiteral("o processo %1 ").arg(pid)) && report.text.contains(says),
                 qPrintable(report.text));
        QVERIFY2(report.text.contains(otherUser ? QStringLiteral("Feche a Vavo Dizoviz na sessão desse usuário")
                                                : QStringLiteral("Feche a Vavo Dizoviz pela janela dela")),
                 qPrintable(report.text));
        verifyIdle();
    }

    void encerrarTodasNotConfirmed()
    {
        const QString record = m_folder->file(QStringLiteral("pkill-arguments"));
        QVERIFY(writeStandIn(standInFolder(), QStringLiteral("pkill"), record, 0));
        m_answerer->press(QMessageBox::No);
        click("BitBtnLimparVotos1");
        QCOMPARE(m_answerer->seen().size(), 1);
        verifyIdle();
        QTest::qWait(300);
        QVERIFY(!QFile::exists(record));
    }

    void voltarParaTulm_data()
    {
        QTest::addColumn<bool>("found");
        QTest::newRow("voting program found") << true;
        QTest::newRow("voting program missing") << false;
    }

    void voltarParaTulm()
    {
        QFETCH(bool, found);
        const QString record = m_folder->file(QStringLiteral("started"));
        const QString folder = standInFolder();
        if (found) {
            QVERIFY(writeStandIn(folder, QStringLiteral("vavodizoviz"), record, 0));
        } else {
            m_answerer->press(QMessageBox::Ok);
        }
        QVERIFY(m_window->isVisible());
        click("BitBtnVoltarTulm");

        QVERIFY(!m_window->isVisible());
        verifyIdle();
        if (found) {
            QVERIFY(m_answerer->seen().isEmpty());
            QTRY_VERIFY(QFile::exists(record));
            QCOMPARE(m_folder->read(QStringLiteral("started")), QByteArray("\n"));
        } else {
            QCOMPARE(m_answerer->seen().size(), 1);
            QCOMPARE(m_answerer->seen().at(0).text, QStringLiteral("Comando não pode ser executado"));
        }
    }
};

// The window addresses the markers in the executable's folder: run from a private copy of this
// program, so that folder belongs to this test alone. "Encerrar Todas" looks at every process: in a PID
// namespace of its own the test sees only the copies of the voting program it started.
int main(int argc, char** argv)
{
    runInOwnPidNamespace(argv);
    runFromPrivateCopy(FORM_INICIAL_PRIVATE_COPY, argv);
    QApplication app(argc, argv);
    TestFormInicialActions test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "TestFormInicialActions.moc"

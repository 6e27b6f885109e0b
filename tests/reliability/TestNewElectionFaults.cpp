// "Nova Eleição" when its safety copy cannot be made: a backup folder on a full disk, on a read-only
// mount, or a file where the folder should be. The mounts live in this test's own mount namespace.
#include "ElectionTestDb.h"
#include "PrivateMounts.h"
#include "TestCommon.h"
#include "app/ViraVozedaverovFormInicial.h"
#include "support/Rezuv13FilesDFUtils.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <memory>

class TestNewElectionFaults : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void safetyCopyFailsAndNothingChanges_data();
    void safetyCopyFailsAndNothingChanges();

private:
    std::unique_ptr<TestFolder> m_folder;
    PrivateMounts m_mounts;
};

void TestNewElectionFaults::init()
{
    m_folder = std::make_unique<TestFolder>();
    QVERIFY(m_folder->isValid());
}

void TestNewElectionFaults::cleanup()
{
    m_mounts.undo();
    m_folder.reset();
}

void TestNewElectionFaults::safetyCopyFailsAndNothingChanges_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("needsMounts");
    QTest::addColumn<QString>("whatToDo"); // part of the message that says what to free or fix
    QTest::newRow("disk full") << "tmpfs" << true << "libere espaço no disco";
    QTest::newRow("backup folder read-only") << "readonly" << true << "permissão de escrita na pasta";
    QTest::newRow("a file where the backup folder goes") << "file" << false << "Verifique se há permissão";
}

void TestNewElectionFaults::safetyCopyFailsAndNothingChanges()
{
    QFETCH(QString, fault);
    QFETCH(bool, needsMounts);
    QFETCH(QString, whatToDo);
    if (needsMounts && !PrivateMounts::available()) {
        QSKIP("needs root for a private mount namespace");
    }
    const QString path = ElectionTestDb::create();
    QVERIFY(!path.isEmpty());
    QVERIFY(ElectionTestDb::writeSettings(path));
    {
        TestDb db(path);
        QVERIFY(db.exec(QStringLiteral("insert into eleitores (RA, VOTOU) values ('101', 'SIM'), ('102', 'SIM')")));
        QVERIFY(db.exec(QStringLiteral("insert into turno (DESCRICAO) values ('primeiro')")));
        QVERIFY(db.exec(QStringLiteral("begin")));
        for (int i = 0; i < 400; ++i) {
            QVERIFY(ElectionTestDb::addVote(db, QStringLiteral("101"), QString(), QString(1000, QLatin1Char('x'))) > 0);
        }
        QVERIFY(db.exec(QStringLiteral("commit")));
    }
    QVERIFY(m_folder->write(QStringLiteral("vka"), "apuracao"));
    QVERIFY(m_folder->write(QStringLiteral("vkz"), "zeresima"));
    const QString before = dumpDb(path);
    const QByteArray bytesBefore = m_folder->read(QStringLiteral("database.sqlite"));
    const QString backup = m_folder->file(QStringLiteral("backup"));
    if (fault == QLatin1String("file")) {
        QVERIFY(m_folder->write(QStringLiteral("backup"), "not a folder"));
    } else {
        // Half the database's size: the copy starts and runs out of room.
        QVERIFY(fault == QLatin1String("tmpfs") ? m_mounts.tmpfs(backup, bytesBefore.size() / 2)
                                                : m_mounts.readOnly(backup));
    }

    TFormInicial window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ModalAnswerer answerer;
    answerer.press(QMessageBox::Yes).press(QMessageBox::Ok);
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("BitBtnLimparVotos")), Qt::LeftButton);

    QCOMPARE(answerer.seen().size(), 2);
    const SeenBox error = answerer.seen().at(1);
    QCOMPARE(error.icon, QMessageBox::Critical);
    QVERIFY2(error.text.contains(QStringLiteral("nada foi alterado")), qPrintable(error.text));
    QVERIFY2(error.text.contains(whatToDo), qPrintable(error.text));
    QVERIFY(answerer.unexpected().isEmpty());

    // Nothing changed: the election, its file, the markers; no copy under any name.
    QCOMPARE(dumpDb(path), before);
    QCOMPARE(m_folder->read(QStringLiteral("database.sqlite")), bytesBefore);
    QCOMPARE(m_folder->read(QStringLiteral("vka")), QByteArray("apuracao"));
    QCOMPARE(m_folder->read(QStringLiteral("vkz")), QByteArray("zeresima"));
    if (fault != QLatin1String("file")) {
        QCOMPARE(QDir(backup).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }
    // The failure is logged.
    QFile log(TFilesDFUtils::New()->GetExeName() + QStringLiteral(".log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY2(QString::fromUtf8(log.readAll()).contains(QStringLiteral("nada foi alterado")), "log line missing");
}

int main(int argc, char** argv)
{
    // The namespace must be made while the process has a single thread, before the application starts.
    PrivateMounts::enter();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TestNewElectionFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestNewElectionFaults.moc"

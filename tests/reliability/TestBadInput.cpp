// Bad input from outside: broken settings files, a garbage MariaDB connection file, a database locked
// by the voting program for longer than the busy wait, a MariaDB server that stops mid-session,
// texts aimed at the SQL, and secrets that must stay out of the log and out of other users' reach.
#include "ElectionTestDb.h"
#include "MariaDbServer.h"
#include "TestCommon.h"
#include "app/ViraVozedaverovFormInicial.h"
#include "base/Exception.h"
#include "db/CRUDVotacao.h"
#include "db/Rezuv13Connection.h"
#include "db/Rezuv13FilesReadXML.h"
#include "db/Rezuv13Query.h"
#include "platform/TZConnection.h"
#include "platform/TZQuery.h"
#include "support/Rezuv13FilesDFUtils.h"
#include "support/Rezuv13FilesEDCrypt.h"
#include "support/Rezuv13FilesLogsUtils.h"
#include "support/Rezuv13FilesTextUtils.h"
#include "support/Rezuv13ProcsShellExecute.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QDir>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
    const QString ReadFailure = QStringLiteral("Não foi possível ler um ou mais elementos");
    const QString Secret = QStringLiteral("Segr3do-Eleic@o-7741");

    // Longest a bad settings file may take to be refused, on a slow sanitizer build.
    constexpr int RefuseWithinMs = 30000;
    // The huge settings file, in bytes.
    constexpr qsizetype HugeBytes = 64 * 1024 * 1024;

    QString logText()
    {
        QFile log(TFilesDFUtils::New()->GetExeName() + QStringLiteral(".log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    QByteArray billionLaughs()
    {
        QByteArray xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE ConnectionString [\n<!ENTITY l0 \"lol\">\n";
        for (int i = 1; i < 10; ++i) {
            xml += "<!ENTITY l" + QByteArray::number(i) + " \""
                + QByteArray("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">\n";
        }
        return xml + "]>\n<ConnectionString><Connection><DataBase>&l9;</DataBase></Connection></ConnectionString>\n";
    }

    QByteArray randomBytes(qsizetype size)
    {
        QRandomGenerator generator(20261215);
        QByteArray bytes(size, Qt::Uninitialized);
        for (char& c : bytes) {
            c = char(generator.bounded(256));
        }
        return bytes;
    }

    // The tool's connection to the test server, through the connection object the tool uses.
    TZConnection* connectTo(const MariaDbServer& server)
    {
        return TConnection::New()->ConnectWith(server.host(), server.database(), server.user(), server.password(),
                                               QStringLiteral("mariadb"), QString(), server.port());
    }
} // namespace

class TestBadInput : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void badSettingsFileIsRefused_data();
    void badSettingsFileIsRefused();
    void garbageMariaDbFile();
    void specialMariaDbFileIsRefused_data();
    void specialMariaDbFileIsRefused();
    void startedProgramHoldsOnlyStandardDescriptors();
    void lockedLongerThanTheBusyWait();
    void mariaDbServerStopsMidSession();
    void injectionThroughVotingRecords_data();
    void injectionThroughVotingRecords();
    void passwordNeverInTheLog();
    void secretFilesAreOwnerOnly();

private:
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ModalAnswerer> m_answers;
};

void TestBadInput::init()
{
    m_folder = std::make_unique<TestFolder>();
    m_answers = std::make_unique<ModalAnswerer>();
    QVERIFY(QDir().mkpath(QStringLiteral("config")));
}

void TestBadInput::cleanup()
{
    QVERIFY2(m_answers->unexpected().isEmpty(), qPrintable(m_answers->unexpected().value(0).text));
    m_answers.reset();
    m_folder.reset();
}

void TestBadInput::badSettingsFileIsRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason"); // a piece of the box after the failure's first line
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ConnectionString>\r\n  <Connection>\r\n";
    const QByteArray tail = "  </Connection>\r\n</ConnectionString>\r\n";
    const QString notXml = QStringLiteral("não é um XML válido");
    QTest::newRow("empty") << QByteArray() << notXml;
    QTest::newRow("binary") << randomBytes(4096) << notXml;
    QTest::newRow("not well-formed") << head + "    <DataBase>database.sqlite</Protocol>\r\n" + tail << notXml;
    QTest::newRow("entity expansion bomb") << billionLaughs() << notXml;
    QTest::newRow("huge, never closed") << "<ConnectionString><Connection><DataBase>" + QByteArray(HugeBytes, 'x')
                                        << "é grande demais";
    QTest::newRow("deeply nested") << "<ConnectionString><Connection>" + QByteArray("<a>").repeated(1000000)
                                   << "é grande demais";
    QTest::newRow("wrong root and group") << QByteArray("<Configuracao><Conexao><DataBase>x</DataBase></Conexao>"
                                                        "</Configuracao>")
                                          << "O grupo \"Connection\" não existe";
    QTest::newRow("control character in a value") << head
            + "    <DataBase>data\x01"
              "base</DataBase>\r\n"
            + tail << notXml;
    QTest::newRow("control character reference") << head + "    <DataBase>data&#1;base</DataBase>\r\n" + tail << notXml;
    QTest::newRow("empty value") << head + "    <DataBase></DataBase>\r\n" + tail << "Valor do campo não pode ser nulo";
}

void TestBadInput::badSettingsFileIsRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QFile file(TFilesReadXml::SettingsFileName());
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    file.close();

    QElapsedTimer timer;
    timer.start();
    QString message;
    try {
        TFilesReadXml::New()->ReadElement(QStringLiteral("Connection"), QStringLiteral("DataBase"));
    } catch (const Exception& e) {
        message = e.message();
    }
    QVERIFY2(timer.elapsed() < RefuseWithinMs, qPrintable(QString::number(timer.elapsed())));
    // The box says why, not only that the file could not be read.
    QVERIFY2(message.startsWith(ReadFailure + QChar(13)) && message.contains(reason), qPrintable(message));
    // The log says which file and why, in Portuguese; the next read of a good file works again.
    QVERIFY2(logText().contains(QLatin1String("ReadElement")), qPrintable(logText()));
    QVERIFY(QFile::remove(TFilesReadXml::SettingsFileName()));
    QVERIFY(QFile::exists(TFilesReadXml::SettingsFileName()) == false);
    QVERIFY(ElectionTestDb::writeSettings(QStringLiteral("/eleicao/database.sqlite")));
    QCOMPARE(TFilesReadXml::New()->ReadElement(QStringLiteral("Connection"), QStringLiteral("DataBase")).GetElement(),
             QStringLiteral("/eleicao/database.sqlite"));
}

void TestBadInput::garbageMariaDbFile()
{
    const QString database = ElectionTestDb::create();
    QVERIFY(ElectionTestDb::writeSettings(database));
    // Lines of random bytes, an empty line among them: the reader stops at it with its box.
    QByteArray garbage = randomBytes(3000);
    garbage.replace('\n', 'n').replace('\r', 'r');
    QVERIFY(m_folder->write(QStringLiteral("config/zozoviruvizi.config"),
                            garbage.left(1000) + "\r\n\r\n" + garbage.mid(1000) + "\r\n"));

    m_answers->press(QMessageBox::Ok);
    QString message;
    try {
        TConnection::New()->Connect(1);
    } catch (const Exception& e) {
        message = e.message();
    }
    QVERIFY2(message.startsWith(QStringLiteral("Sem conexão com o banco de dados") + QChar(13)), qPrintable(message));
    QCOMPARE(m_answers->seen().size(), 1);
    QVERIFY(m_answers->seen()[0].text.contains(QLatin1String("Erro ao processar o arquivo!")));

    // Every kind reads that file: on the SQLite road its box is shown too, and the connect goes on.
    m_answers->press(QMessageBox::Ok);
    TZConnection* connection = TConnection::New()->Connect(0);
    QVERIFY(connection && connection->Connected());
    QCOMPARE(connection->Database(), database);
    QCOMPARE(m_answers->seen().size(), 2);
    QVERIFY(m_answers->seen()[1].text.contains(QLatin1String("Erro ao processar o arquivo!")));
}

void TestBadInput::specialMariaDbFileIsRefused_data()
{
    // What stands at the MariaDB connection file's name; none may block or grow memory without end.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("shown"); // a piece of the box
    QTest::newRow("pipe") << "fifo" << "não é um arquivo comum";
    QTest::newRow("link to /dev/zero") << "zero" << "não é um arquivo comum";
    QTest::newRow("above 1 MB") << "large" << "grande demais";
}

void TestBadInput::specialMariaDbFileIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, shown);

    const QString file = QStringLiteral("config/zozoviruvizi.config");
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    } else if (kind == QLatin1String("zero")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), file));
    } else {
        QVERIFY(m_folder->write(file, QByteArray(1024 * 1024 + 1, 'a')));
    }
    m_answers->press(QMessageBox::Ok);
    // A blocking open or an endless read would hang here until the test's timeout.
    const QString message = failureOf([] { TConnection::New()->Connect(1); });
    QVERIFY2(message.startsWith(QStringLiteral("Sem conexão com o banco de dados") + QChar(13)), qPrintable(message));
    QCOMPARE(m_answers->seen().size(), 1);
    QVERIFY2(m_answers->seen()[0].text.contains(shown), qPrintable(m_answers->seen()[0].text));
    QVERIFY(m_answers->seen()[0].text.contains(QLatin1String("zozoviruvizi.config")));
}

// A stand-in program lists its descriptors while the tool holds a MariaDB connection and an open file:
// it must see 0 to 2 only, whether the tool waits for it or not.
void TestBadInput::startedProgramHoldsOnlyStandardDescriptors()
{
    MariaDbServer server;
    VIRAVOZEDAVEROV_REQUIRE_MARIADB(server);
    TZConnection* connection = connectTo(server);
    QVERIFY(connection->Connected());
    // A file open without close-on-exec, as a library might leave one.
    const int open = ::open(QFile::encodeName(m_folder->file(QStringLiteral("aberto.txt"))).constData(),
                            O_WRONLY | O_CREAT, 0600);
    QVERIFY(open > 2);
    auto closeOpen = qScopeGuard([open] { ::close(open); });

    // Each listed descriptor with what it points at; the listing's own folder descriptor is left out.
    const QString program = m_folder->file(QStringLiteral("lista-fd"));
    QVERIFY(m_folder->write(QStringLiteral("lista-fd"),
                            "#!/bin/sh\nls -l /proc/self/fd > \"$1.part\"\nmv \"$1.part\" \"$1\"\n"));
    QVERIFY(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    for (const bool wait : { true, false }) {
        const QString listing = m_folder->file(wait ? QStringLiteral("esperado.txt") : QStringLiteral("solto.txt"));
        TProcsShellExecute::New()->ExecuteProgram(program, listing, wait);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(listing), 10000);
        QStringList held;
        for (const QString& line : QString::fromUtf8(m_folder->read(QFileInfo(listing).fileName())).split('\n')) {
            const qsizetype arrow = line.indexOf(QStringLiteral(" -> "));
            if (arrow < 0) {
                continue;
            }
            const int number = line.left(arrow).section(QLatin1Char(' '), -1).toInt();
            const QString target = line.mid(arrow + 4);
            // The listing's own output file and the folder it reads are the lister's, not inherited.
            if (number > 2 && !target.endsWith(QStringLiteral(".part")) && !target.endsWith(QStringLiteral("/fd"))) {
                held << line;
            }
        }
        QVERIFY2(held.isEmpty(), qPrintable((wait ? "waited: " : "detached: ") + held.join(QStringLiteral("; "))));
    }
    QVERIFY(connection->Ping());
}

void TestBadInput::lockedLongerThanTheBusyWait()
{
    const QString database = ElectionTestDb::create();
    QVERIFY(ElectionTestDb::writeSettings(database));
    TestDb db(database);
    QVERIFY(db.exec(QStringLiteral("insert into eleitores (RA, NOME, VOTOU) values ('101', 'Ana', 'SIM'), "
                                   "('102', 'Bia', 'SIM'); insert into turno (DESCRICAO) values ('primeiro')")));
    QVERIFY(ElectionTestDb::addVote(db, QStringLiteral("101"), QStringLiteral("ENCERRADA")) > 0);
    QVERIFY(m_folder->write(QStringLiteral("vka"), "apuracao"));

    // The voting program holds its write lock for the whole click, longer than any wait.
    TestDb votingProgram(database);
    QVERIFY(votingProgram.exec(QStringLiteral("begin exclusive; update turno set DESCRICAO = 'gravando'")));

    TFormInicial window;
    window.show();
    m_answers->press(QMessageBox::Yes).press(QMessageBox::Ok);
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("BitBtnLimparVotos")), Qt::LeftButton);
    QTRY_COMPARE(m_answers->pending(), 0);
    QVERIFY(votingProgram.exec(QStringLiteral("rollback")));

    QCOMPARE(m_answers->seen().size(), 2);
    const SeenBox error = m_answers->seen()[1];
    QCOMPARE(error.icon, QMessageBox::Critical);
    // The election is held before its safety copy is read, and cannot be: nothing goes on, no copy is made.
    QVERIFY2(error.text.startsWith(QStringLiteral("Problema na conexão com banco de dados."))
                 && error.text.endsWith(QStringLiteral("Nada foi alterado.")),
             qPrintable(error.text));
    QCOMPARE(QDir(QStringLiteral("backup")).entryList(QDir::Files), QStringList());
    // What happened and what to do, in Portuguese, after the engine's own words.
    QVERIFY2(error.text.contains(QStringLiteral("em uso por outro programa")), qPrintable(error.text));
    QVERIFY2(logText().contains(QLatin1String("database is locked")), qPrintable(logText()));
    // Nothing done by the first statement, nor by any after it; the markers are kept.
    QCOMPARE(db.value(QStringLiteral("select group_concat(VOTOU) from eleitores")), QStringLiteral("SIM,SIM"));
    QCOMPARE(db.value(QStringLiteral("select count(*) from votacao")), QStringLiteral("1"));
    QCOMPARE(db.value(QStringLiteral("select DESCRICAO from turno")), QStringLiteral("primeiro"));
    QVERIFY(QFile::exists(QStringLiteral("vka")));
}

void TestBadInput::mariaDbServerStopsMidSession()
{
    MariaDbServer server;
    VIRAVOZEDAVEROV_REQUIRE_MARIADB(server);
    TZConnection* connection = connectTo(server);
    QVERIFY(connection->Connected());
    TZQuery query;
    query.SetConnection(connection);
    query.SetSQLText(QStringLiteral("select 41 + 1 as resposta"));
    query.Open();
    QCOMPARE(query.FieldByName(QStringLiteral("resposta")).AsInteger(), 42);
    query.Close();

    server.stop();
    QString message;
    try {
        query.Open();
    } catch (const Exception& e) {
        message = e.message();
    }
    QVERIFY2(message.startsWith(QStringLiteral("Falha ao executar a instrução SQL")), qPrintable(message));
    QVERIFY(!message.contains(server.password()));
    QVERIFY(!query.Active());
}

void TestBadInput::injectionThroughVotingRecords_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("quote and statement") << "x'); drop table votacao; --";
    QTest::newRow("always true") << "' or '1'='1";
    QTest::newRow("double quotes") << "\" or \"\"=\"";
    QTest::newRow("comment and wildcard") << "%'/*";
    QTest::newRow("parameter look-alike") << ":RA' || :VOTO";
}

void TestBadInput::injectionThroughVotingRecords()
{
    QFETCH(QString, text);
    const QString database = ElectionTestDb::create();
    QVERIFY(ElectionTestDb::writeSettings(database));
    TestDb db(database);
    QVERIFY(ElectionTestDb::addVote(db, QStringLiteral("555"), QStringLiteral("ABERTA")) > 0);

    QWidget owner;
    auto records = TCRUDVotacao::New(&owner);
    TCRUDVotacao::SetCurrentVotacao({ QDateTime(QDate(2026, 10, 5), QTime(14, 3, 9)), text, text, text });
    records->Insert();
    QCOMPARE(records->LastFailure(), QString());
    // Stored as typed, every text in its own column, and nothing else changed.
    QCOMPARE(db.value(QStringLiteral("select count(*) from votacao")), QStringLiteral("2"));
    QCOMPARE(db.value(QStringLiteral("select RA || '|' || VOTO || '|' || SITUACAO from votacao where ID = 2")),
             text + QLatin1Char('|') + text + QLatin1Char('|') + text);

    // Searched as typed: only the row holding the text, never every row.
    records->Read(text);
    QCOMPARE(records->GetDataSet()->RecordCount(), 1);
    records->Read(QStringLiteral("VOTO"), text);
    QCOMPARE(records->GetDataSet()->RecordCount(), 1);
    // A column name is never pasted into the statement.
    records->Read(text, QStringLiteral("555"));
    QVERIFY(!records->LastFailure().isEmpty());
    QCOMPARE(db.value(QStringLiteral("select count(*) from votacao")), QStringLiteral("2"));
}

void TestBadInput::passwordNeverInTheLog()
{
    QVERIFY(m_folder->write(QStringLiteral("config/Tulm.config"), "<Tulm/>"));
    const QString encrypted = TFilesEDCrypt::New()->EncryptText(Secret);
    QStringList messages;
    auto attempt = [&messages](const std::function<void()>& action) {
        try {
            action();
            messages << QString();
        } catch (const std::exception& e) {
            messages << exceptionMessage(e);
        }
    };

    // A settings file that holds the password but names no database, and one that cannot be saved.
    const QByteArray settings = "<ConnectionString><Connection><DataBase></DataBase><Password>" + Secret.toUtf8()
        + "</Password><Protocol>sqlite-3</Protocol></Connection></ConnectionString>";
    QVERIFY(m_folder->write(QStringLiteral("config/") + TFilesDFUtils::New()->GetExeName() + ".config", settings));
    attempt([] { TConnection::New()->Connect(0); });
    attempt([] {
        auto xml = TFilesReadXml::New();
        xml->CreateRoot(QStringLiteral("ConnectionString")).AddGroup(QStringLiteral("Connection"));
        xml->AddElement(QStringLiteral("Password"), Secret);
        QDir(QStringLiteral("config")).removeRecursively();
        xml->Save();
    });
    // The MariaDB road: a record that cannot be written, then one that names a server nobody runs.
    attempt([] {
        TConnection::New()->SaveConnection(QStringLiteral("127.0.0.1"), QStringLiteral("eleicao"),
                                           QStringLiteral("mesario"), Secret);
    });
    QVERIFY(QDir().mkpath(QStringLiteral("config")));
    QVERIFY(m_folder->write(QStringLiteral("config/Tulm.config"), "<Tulm/>"));
    attempt([] {
        TConnection::New()->SaveConnection(QStringLiteral("127.0.0.1"), QStringLiteral("eleicao"),
                                           QStringLiteral("mesario"), Secret);
    });
    QVERIFY(m_folder->write(QStringLiteral("config/zozoviruvizi.config"),
                            TFilesEDCrypt::New()
                                    ->EncryptText(QStringLiteral("127.0.0.1|eleicao|mesario|") + Secret
                                                  + QStringLiteral("|MariaDB-10|libmariadb.so.3|1"))
                                    .toUtf8()
                                + "|\r\n"));
    attempt([] { TConnection::New()->Connect(1); });
    attempt([] {
        TConnection::New()->ConnectWith(QStringLiteral("127.0.0.1"), QStringLiteral("eleicao"),
                                        QStringLiteral("mesario"), Secret, QStringLiteral("mariadb"), QString(), 1);
    });
    // Every failure the handlers would log, logged as they log it.
    for (const QString& message : std::as_const(messages)) {
        if (!message.isEmpty()) {
            TFilesLogsUtils::New()->WriteLog(Exception(message));
        }
    }

    QCOMPARE(messages.count(QString()), 1); // only the second SaveConnection succeeds
    const QString log = logText();
    QVERIFY2(log.contains(QStringLiteral("Sem conexão com o banco de dados")), qPrintable(log));
    QVERIFY2(!log.contains(Secret), qPrintable(log));
    QVERIFY(!log.contains(encrypted));
    for (const QString& message : std::as_const(messages)) {
        QVERIFY2(!message.contains(Secret), qPrintable(message));
    }
}

void TestBadInput::secretFilesAreOwnerOnly()
{
    // Even under a permissive umask, the files that hold a password are the owner's alone.
    const mode_t previous = umask(0);
    auto restore = qScopeGuard([previous] { umask(previous); });
    QVERIFY(m_folder->write(QStringLiteral("config/Tulm.config"), "<Tulm/>"));
    TConnection::New()->SaveConnection(QStringLiteral("127.0.0.1"), QStringLiteral("eleicao"),
                                       QStringLiteral("mesario"), Secret);
    TFilesTextUtils::New(QStringLiteral("config/outro.config"))->AddRecord(Secret, true, QLatin1Char('|'));
    auto xml = TFilesReadXml::New();
    xml->CreateRoot(QStringLiteral("ConnectionString")).AddGroup(QStringLiteral("Connection"));
    xml->AddElement(QStringLiteral("Password"), Secret).Save();

    for (const QString& name : { QStringLiteral("config/zozoviruvizi.config"), QStringLiteral("config/outro.config"),
                                 TFilesReadXml::SettingsFileName() }) {
        struct stat info
        {
        };
        QVERIFY2(stat(QFile::encodeName(name).constData(), &info) == 0, qPrintable(name));
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
    }
}

QTEST_MAIN(TestBadInput)
#include "TestBadInput.moc"

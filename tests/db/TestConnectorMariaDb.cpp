/*
 * Takes the dataset helper and its connector through a MariaDB server, with settings typed into
 * the dialog or saved by its own routine. initTestCase creates the account and the table once, and
 * each test then gets an empty folder, puts settings there and lets New with kind 1, or
 * GetConnection, open the shared connection. The server's connection ids tell a kept session from
 * a new one. Account and rows outlive a test, so a test that changes the account has to put it
 * back.
 */
#include "ElectionTestDb.h"
#include "MariaDbServer.h"
#include "TestCommon.h"
#include "db/Rezuv13DataBaseMySQLConnector.h"
#include "db/Rezuv13DataBaseMySQLQuery.h"
#include "db/Rezuv13FrmsConfigDB.h"
#include "platform/PlatformConstants.h"
#include "platform/TZConnection.h"
#include "platform/TZQuery.h"
#include "support/Rezuv13FilesDFUtils.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <memory>

// The connector's MariaDB road against a real server. The settings dialog always writes port 3306,
// so the account is reached as "localhost", which the client library takes through the unix socket
// named by MYSQL_UNIX_PORT: the test server's socket.
namespace {
    // User and password are spelled out again in the CREATE USER statement of initTestCase; a
    // change here must be made there too.
    const QString User = QStringLiteral("mesario");
    const QString Password = QStringLiteral("s3nh@&<x>"); // escaped in the settings file, read back whole

    QString settingsName()
    {
        return QStringLiteral("config/") + TFilesDFUtils::New()->GetExeName() + QStringLiteral(".config");
    }

    // Null until the first connector has been made, which is why cleanup tests it before closing.
    TZConnection* shared()
    {
        return TDataBaseMySQLConnector::sharedConnection();
    }

    // The server's settings as the dialog saves them; password the account's unless given.
    void saveServerSettings(const QString& password = Password)
    {
        // The dialog is never shown: its saving routine is called directly, so the file has the
        // same form as one saved by a user and no box is counted.
        QWidget owner;
        TFrmsConfigDB::New(&owner)->SaveMariaDB(QStringLiteral("localhost"), QStringLiteral("eleicao"), User, password,
                                                Platform::MariaDbLibrary);
    }

    QPushButton* button(QWidget* dialog, const char* name)
    {
        return dialog->findChild<QPushButton*>(QLatin1String(name));
    }
} // namespace

class TestConnectorMariaDb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstNewAsksForSettingsThenConnects();
    void getConnectionByProtocol();
    void pingFailureReconnects();
    void pingAndReconnectFailShown();
    void refusedLoginShown();

private:
    int connectionId(TZQuery& dataset);

    MariaDbServer m_server;
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ModalAnswerer> m_answerer;
};

// The order matters: the server must run before its socket is known, and the socket must be named
// before the first connect of this process.
void TestConnectorMariaDb::initTestCase()
{
    VIRAVOZEDAVEROV_REQUIRE_MARIADB(m_server);
    // Read once, when the client library first starts: nothing in this process has loaded it yet.
    qputenv("MYSQL_UNIX_PORT", QFile::encodeName(m_server.socket()));
    // The three rows get the IDs 1 to 3, and the first test expects the last of them. Nothing here
    // allows for an account or table that already exists, so the server has to be a fresh one.
    QVERIFY2(m_server.adminSql(QStringLiteral("CREATE USER 'mesario'@'localhost' IDENTIFIED BY 's3nh@&<x>'; "
                                              "GRANT ALL PRIVILEGES ON eleicao.* TO 'mesario'@'localhost'; "
                                              "CREATE TABLE eleicao.votacao (ID int auto_increment primary key, "
                                              "SITUACAO varchar(20)); "
                                              "INSERT INTO eleicao.votacao (SITUACAO) VALUES ('INICIADA'), "
                                              "('ENCERRADA'), ('INICIADA');")),
             qPrintable(m_server.error()));
}

void TestConnectorMariaDb::init()
{
    m_folder = std::make_unique<TestFolder>();
    m_answerer = std::make_unique<ModalAnswerer>();
}

void TestConnectorMariaDb::cleanup()
{
    QVERIFY(m_answerer->unexpected().isEmpty());
    // An answer still queued means that a box the test expected never came.
    QCOMPARE(m_answerer->pending(), 0);
    m_answerer.reset();
    if (shared()) {
        shared()->SetConnected(false);
    }
    m_folder.reset();
}

// Goes through New on purpose: configuring the connection is what notices a lost session, so each
// call gives the id of a session that works at that moment. ExecuteOpen does not throw when it
// fails, so a dataset left closed is reported as -1, which no real session has.
int TestConnectorMariaDb::connectionId(TZQuery& dataset)
{
    TDataBaseMySQLQuery::New(&dataset, 1)->SQL(QStringLiteral("select connection_id() as ID")).ExecuteOpen(0);
    return dataset.Active() ? dataset.FieldByName(QStringLiteral("ID")).AsInteger() : -1;
}

void TestConnectorMariaDb::firstNewAsksForSettingsThenConnects()
{
    // Queued before New, because New does not return until the modal dialog has been answered.
    m_answerer->then([](QWidget* dialog) {
        dialog->findChild<QComboBox*>(QStringLiteral("ComboBoxProtocolo"))->setCurrentIndex(1);
        const struct
        {
            const char* edit;
            QString text;
        } typed[] = { { "EditHost", QStringLiteral("localhost") },
                      { "EditNomeBanco", QStringLiteral("eleicao") },
                      { "EditUsuario", User },
                      { "EditSenha", Password },
                      { "EditCaminhoBiblioteca", Platform::MariaDbLibrary } };
        for (const auto& t : typed) {
            auto* edit = dialog->findChild<QLineEdit*>(QLatin1String(t.edit));
            // keyClicks adds to the text already in the edit, so a preset value would otherwise
            // stay in front of the typed one.
            edit->clear();
            QTest::keyClicks(edit, t.text);
        }
        QTest::mouseClick(button(dialog, "ButtonGravar"), Qt::LeftButton);
    });

    TZQuery dataset;
    auto helper = TDataBaseMySQLQuery::New(&dataset, 1);
    QCOMPARE(m_answerer->seen().size(), 1);
    const QByteArray written = m_folder->read(settingsName());
    // The protocol chosen by index 1 and the fixed port come from the dialog; neither was typed
    // above.
    QVERIFY(written.contains("<Protocol>MariaDB-5</Protocol>"));
    QVERIFY(written.contains("<Port>3306</Port>"));

    QVERIFY(shared()->Connected());
    QCOMPARE(shared()->HostName(), QStringLiteral("localhost"));
    QCOMPARE(shared()->User(), User);
    QCOMPARE(shared()->Password(), Password);
    QCOMPARE(shared()->Protocol(), QStringLiteral("MariaDB-5"));
    QCOMPARE(shared()->Port(), 3306);
    QCOMPARE(dataset.Connection(), shared());

    helper->SQL(QStringLiteral("select ID, SITUACAO from votacao order by ID")).ExecuteOpen(0);
    // Mode 0 leaves the dataset on its last row, so the first field read is ID 3 and not ID 1.
    QCOMPARE(dataset.FieldByName(QStringLiteral("ID")).AsInteger(), 3);
    QCOMPARE(dataset.FieldByName(QStringLiteral("SITUACAO")).AsString(), QStringLiteral("INICIADA"));
    helper->Close();
    // Close on the helper ends the shared connection as well as the dataset.
    QVERIFY(!shared()->Connected());
}

// GetConnection is given no kind: it chooses the MariaDB road from the Protocol text in the
// settings file.
void TestConnectorMariaDb::getConnectionByProtocol()
{
    saveServerSettings();
    TZConnection* connection = TDataBaseMySQLConnector::New()->GetConnection();
    QCOMPARE(connection, shared());
    QVERIFY(connection->Connected());
    QVERIFY(connection->Ping());
    QVERIFY(m_answerer->seen().isEmpty());
}

void TestConnectorMariaDb::pingFailureReconnects()
{
    saveServerSettings();
    TZQuery dataset;
    const int before = connectionId(dataset);
    QVERIFY(before > 0);

    // The server drops the session; the next configuration finds the ping failing and reconnects.
    QVERIFY2(m_server.adminSql(QStringLiteral("KILL %1").arg(before)), qPrintable(m_server.error()));
    const int after = connectionId(dataset);
    QVERIFY(after > 0);
    // The server gives every session an id of its own, so a different id proves a new login and
    // not a revived session.
    QVERIFY(after != before);
    QVERIFY(m_answerer->seen().isEmpty());
}

// The session is dropped and the account locked before the next configuration: the ping fails, the
// reconnect is refused, and the user reads the one text for it.
void TestConnectorMariaDb::pingAndReconnectFailShown()
{
    saveServerSettings();
    TZQuery dataset;
    const int before = connectionId(dataset);
    QVERIFY(before > 0);
    dataset.Close();

    // Locking stops new logins but leaves open sessions alone, hence the KILL. The lock comes
    // first so that no login can slip in between.
    QVERIFY2(m_server.adminSql(QStringLiteral("ALTER USER 'mesario'@'localhost' ACCOUNT LOCK; KILL %1").arg(before)),
             qPrintable(m_server.error()));
    // A failing check returns from the test early; the guard then unlocks the account, which would
    // otherwise stay locked for the tests that follow.
    auto unlock
        = qScopeGuard([this] { m_server.adminSql(QStringLiteral("ALTER USER 'mesario'@'localhost' ACCOUNT UNLOCK")); });
    m_answerer->press(QMessageBox::Ok);
    TZQuery second;
    TDataBaseMySQLQuery::New(&second, 1);
    QCOMPARE(m_answerer->seen().size(), 1);
    QCOMPARE(m_answerer->seen().at(0).text, QStringLiteral("Sem conexão com banco de dados"));
    QCOMPARE(m_answerer->seen().at(0).icon, QMessageBox::NoIcon);
    QVERIFY(!shared()->Connected());
    // The dataset is bound to the shared connection even though it could not be opened, so the
    // same dataset works once the login is possible.
    QCOMPARE(second.Connection(), shared());

    // Once the account may log in again, the next configuration connects.
    unlock.dismiss();
    // The guard is dismissed and the unlocking done by hand so that its result can be checked.
    QVERIFY2(m_server.adminSql(QStringLiteral("ALTER USER 'mesario'@'localhost' ACCOUNT UNLOCK")),
             qPrintable(m_server.error()));
    const int after = connectionId(second);
    QVERIFY(after > 0);
    QVERIFY(after != before);
    // Still the one box from before: a reconnect that succeeds says nothing.
    QCOMPARE(m_answerer->seen().size(), 1);
}

// The first login fails here, with no earlier session to ping, and the box carries the server's
// own reason instead of the fixed text seen in pingAndReconnectFailShown.
void TestConnectorMariaDb::refusedLoginShown()
{
    saveServerSettings(QStringLiteral("errada"));
    m_answerer->press(QMessageBox::Ok);
    TZQuery dataset;
    TDataBaseMySQLQuery::New(&dataset, 1);
    QCOMPARE(m_answerer->seen().size(), 1);
    QCOMPARE(m_answerer->seen().at(0).icon, QMessageBox::NoIcon);
    QVERIFY2(m_answerer->seen().at(0).text.contains(QStringLiteral("Access denied")),
             qPrintable(m_answerer->seen().at(0).text));
    QVERIFY(!m_answerer->seen().at(0).text.contains(QStringLiteral("errada"))); // no password on screen
    QVERIFY(!shared()->Connected());
    QCOMPARE(dataset.Connection(), shared());
}

QTEST_MAIN(TestConnectorMariaDb)
#include "TestConnectorMariaDb.moc"

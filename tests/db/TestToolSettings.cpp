/*
 * Checks how the tool's connection settings are located, written as XML and read back, and how
 * engine kinds map to protocol names and ports. The tests that write settings work in a fresh
 * temporary folder, create the settings folder, and store a whole TConnectionSettings record
 * before reading anything back. The data-driven tests take their rows from the slot of the same
 * name ending in _data.
 */
#include "TestCommon.h"
#include "db/ToolSettings.h"
#include "support/Rezuv13FilesDFUtils.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <utility>

using ToolSettings::Engine;
using ToolSettings::Setting;

// Lets Setting travel through QTest's data table, whose columns hold values of registered meta
// types.
Q_DECLARE_METATYPE(Setting)

class TestToolSettings : public QObject
{
    Q_OBJECT
private slots:
    void pathIsTheProgramsConfigFile();
    void eachSettingRoundTrips_data();
    void eachSettingRoundTrips();
    void writtenInFileOrder();
    void enginesByKind_data();
    void enginesByKind();
    void readRequiringNeedsTheOtherFile();
};

void TestToolSettings::pathIsTheProgramsConfigFile()
{
    TestFolder folder;
    QCOMPARE(ToolSettings::FilePath(), TFilesDFUtils::New()->GetFileConfig());
    // The two parts are joined with nothing between them, so the path separator must already be in
    // one of them.
    QCOMPARE(ToolSettings::Folder() + TFilesDFUtils::New()->GetExeNameConfig(), ToolSettings::FilePath());
    QVERIFY(!ToolSettings::Exists());
    // A folder in the file's place is not a settings file.
    QVERIFY(QDir().mkpath(ToolSettings::FilePath()));
    QVERIFY(!ToolSettings::Exists());
}

void TestToolSettings::eachSettingRoundTrips_data()
{
    QTest::addColumn<Setting>("setting");
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("value");
    QTest::newRow("Host") << Setting::Host << "Host"
                          << "db.escola";
    QTest::newRow("DataBase") << Setting::DataBase << "DataBase"
                              << "eleicao";
    QTest::newRow("User") << Setting::User << "User"
                          << "mesario";
    // These characters are special in XML, so the value returns intact only if writing escapes
    // them and reading undoes it.
    QTest::newRow("Password") << Setting::Password << "Password"
                              << "a&b<c>\"d";
    QTest::newRow("Protocol") << Setting::Protocol << "Protocol"
                              << "MariaDB-5";
    // The port is kept as text in the record, unlike the int that DefaultPort gives.
    QTest::newRow("Port") << Setting::Port << "Port"
                          << "3307";
    QTest::newRow("LibPath") << Setting::LibPath << "LibPath"
                             << "/opt/lib/libmariadb.so.3";
}

void TestToolSettings::eachSettingRoundTrips()
{
    QFETCH(Setting, setting);
    QFETCH(QString, element);
    QFETCH(QString, value);
    TestFolder folder;
    QVERIFY(QDir().mkpath(ToolSettings::Folder()));

    // Every other field holds its own element name, so a value read from the wrong element shows.
    TConnectionSettings record;
    for (Setting other : { Setting::Host, Setting::DataBase, Setting::User, Setting::Password, Setting::Protocol,
                           Setting::Port, Setting::LibPath }) {
        // Field() returns a reference into the record, so assigning to it fills the member that
        // belongs to the setting.
        ToolSettings::Field(record, other) = ToolSettings::ElementName(other);
    }
    // In the Port row, for example, Port now holds "3307" while Host still holds "Host"; reading
    // the wrong element would return a name.
    ToolSettings::Field(record, setting) = value;
    QCOMPARE(ToolSettings::ElementName(setting), element);

    ToolSettings::Write(record);
    QVERIFY(ToolSettings::Exists());
    QCOMPARE(ToolSettings::Read(setting), value);
    // std::as_const selects the read-only form of Field(), which must reach the same member as the
    // writable one.
    QCOMPARE(ToolSettings::Field(std::as_const(record), setting), value);
}

void TestToolSettings::writtenInFileOrder()
{
    TestFolder folder;
    QVERIFY(QDir().mkpath(ToolSettings::Folder()));
    TConnectionSettings record;
    // Distinct values make two swapped elements visible in the comparison below.
    record.Host = "h";
    record.DataBase = "d";
    record.User = "u";
    record.Password = "p";
    record.Protocol = "sqlite-3";
    record.Port = "0";
    record.LibPath = "l";
    ToolSettings::Write(record);
    QFile file(ToolSettings::FilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compared byte for byte: element order, indentation, CRLF line ends and the final line break
    // all count. The file is opened without text mode, so the carriage returns are kept.
    QCOMPARE(file.readAll(),
             QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ConnectionString>\r\n  <Connection>\r\n"
                        "    <Host>h</Host>\r\n    <DataBase>d</DataBase>\r\n    <User>u</User>\r\n"
                        "    <Password>p</Password>\r\n    <Protocol>sqlite-3</Protocol>\r\n    <Port>0</Port>\r\n"
                        "    <LibPath>l</LibPath>\r\n  </Connection>\r\n</ConnectionString>\r\n"));
    // The mask 0x0077 covers the group and other permission bits. None may be set, which keeps the
    // stored password readable by the owner alone.
    QCOMPARE(QFile::permissions(ToolSettings::FilePath()) & 0x0077, QFileDevice::Permissions());
}

void TestToolSettings::enginesByKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<int>("port");
    QTest::newRow("0 SQLite") << 0 << true << "sqlite-3" << 0;
    QTest::newRow("1 MariaDB") << 1 << true << "MariaDB-5" << 3306;
    // Kinds just outside 0 and 1 give no engine; their protocol and port columns are fillers that
    // are not compared.
    QTest::newRow("2 none") << 2 << false << "" << 0;
    QTest::newRow("-1 none") << -1 << false << "" << 0;
}

void TestToolSettings::enginesByKind()
{
    QFETCH(int, kind);
    QFETCH(bool, known);
    QFETCH(QString, protocol);
    QFETCH(int, port);
    const std::optional<Engine> engine = ToolSettings::EngineOfKind(kind);
    QCOMPARE(engine.has_value(), known);
    // The optional may be dereferenced only when it holds an engine.
    if (engine) {
        QCOMPARE(ToolSettings::ProtocolName(*engine), protocol);
        QCOMPARE(ToolSettings::DefaultPort(*engine), port);
    }
}

void TestToolSettings::readRequiringNeedsTheOtherFile()
{
    TestFolder folder;
    QVERIFY(QDir().mkpath(ToolSettings::Folder()));
    TConnectionSettings record;
    record.Protocol = "sqlite-3";
    ToolSettings::Write(record);
    try {
        // The tool's own file exists and holds the value, so the failure can come only from the
        // required file being absent.
        ToolSettings::ReadRequiring(folder.file("config/missing.config"), Setting::Protocol);
        QFAIL("a missing required file must fail");
    } catch (const Exception& e) {
        QCOMPARE(e.message(), QStringLiteral("Arquivo não encontrado"));
    }
    // This file has no Protocol element: it only has to exist, and its content cannot supply the
    // expected value.
    QVERIFY(folder.write("config/present.config", "<x/>"));
    // The value itself comes from the tool's own file.
    QCOMPARE(ToolSettings::ReadRequiring(folder.file("config/present.config"), Setting::Protocol),
             QStringLiteral("sqlite-3"));
}

QTEST_GUILESS_MAIN(TestToolSettings)
#include "TestToolSettings.moc"

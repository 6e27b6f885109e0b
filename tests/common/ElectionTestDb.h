#pragma once

// The one way the tests make an election database and the settings files around it. The tables come
// from tests/data/election.sql, the fixture the demo and the benchmark generator read too. Raw SQLite
// access goes through TestDb: the tool's run-time loaded library, on a connection of its own, outside
// the layers under test.

#include "TestCommon.h"
#include "db/Rezuv13FilesReadXML.h"
#include "platform/SqliteApi.h"
#include "platform/TZConnection.h"
#include "platform/TZQuery.h"
#include "support/Rezuv13FilesDFUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTest>

class TestDb
{
public:
    explicit TestDb(const QString& path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
        : m_api(Platform::SqliteApi::load({}))
    {
        m_rc = m_api->sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr);
        if (m_rc == SQLITE_OK) {
            m_api->sqlite3_busy_timeout(m_db, 2000);
        }
    }
    ~TestDb()
    {
        if (m_db) {
            m_api->sqlite3_close_v2(m_db);
        }
    }
    TestDb(const TestDb&) = delete;
    TestDb& operator=(const TestDb&) = delete;

    bool isOpen() const { return m_rc == SQLITE_OK; }
    QString error() const { return m_api->message(m_db); }

    bool exec(const QString& sql)
    {
        char* message = nullptr;
        const int rc = m_api->sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
        if (rc != SQLITE_OK) {
            m_error = QString::fromUtf8(message ? message : "?");
            m_api->sqlite3_free(message);
            return false;
        }
        return true;
    }
    const QString& lastError() const { return m_error; }
    // SQLite's extended code of the last failure.
    int lastCode() const { return m_api->sqlite3_extended_errcode(m_db); }

    // First column of the first row as text; a null QString when the statement fails or has no row.
    QString value(const QString& sql)
    {
        sqlite3_stmt* statement = nullptr;
        QString result;
        if (m_api->sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK) {
            if (m_api->sqlite3_step(statement) == SQLITE_ROW) {
                const auto* text = reinterpret_cast<const char*>(m_api->sqlite3_column_text(statement, 0));
                result = QString::fromUtf8(text ? text : "");
            } else {
                m_error = m_api->message(m_db);
            }
        } else {
            m_error = m_api->message(m_db);
        }
        m_api->sqlite3_finalize(statement);
        return result;
    }

    sqlite3* handle() const { return m_db; }

private:
    std::shared_ptr<const Platform::SqliteApi> m_api;
    sqlite3* m_db = nullptr;
    int m_rc = SQLITE_ERROR;
    QString m_error;
};

namespace ElectionTestDb {
    // The election's tables, as SQL statements.
    inline QString schema()
    {
        QFile file(QStringLiteral(VIRAVOZEDAVEROV_ELECTION_SQL));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The tables, two voters who voted and a table whose rows must name a voter (for foreign keys).
    inline QString withVoters()
    {
        return schema()
            + QStringLiteral(
                   "create table voto_eleitor (RA text not null references eleitores(RA));"
                   "insert into eleitores (RA, NOME, VOTOU) values ('1', 'Ana', 'SIM'), ('2', 'Bruno', 'SIM');");
    }

    // Runs SQL on a database file, created when missing; the failure's text goes to error.
    inline bool runSql(const QString& path, const QString& sql, QString* error = nullptr)
    {
        TestDb db(path);
        const bool done = db.isOpen() && db.exec(sql);
        if (error) {
            *error = db.isOpen() ? db.lastError() : db.error();
        }
        return done;
    }

    inline QString databasePath()
    {
        return QDir::currentPath() + QStringLiteral("/database.sqlite");
    }

    // Creates database.sqlite in the current folder with the election's tables; its absolute path, or
    // empty on failure.
    inline QString create()
    {
        const QString path = databasePath();
        QFile::remove(path);
        const QString tables = schema();
        return !tables.isEmpty() && runSql(path, tables) ? path : QString();
    }

    // The tool's own settings file, as the settings dialog writes it.
    inline QByteArray toolSettings(const QString& database, const QString& protocol = QStringLiteral("sqlite-3"),
                                   const QString& library = QStringLiteral("libsqlite3.so.0"))
    {
        const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                            "<ConnectionString>\r\n"
                                            "  <Connection>\r\n"
                                            "    <Host></Host>\r\n"
                                            "    <DataBase>%1</DataBase>\r\n"
                                            "    <User></User>\r\n"
                                            "    <Password></Password>\r\n"
                                            "    <Protocol>%2</Protocol>\r\n"
                                            "    <Port>0</Port>\r\n"
                                            "    <LibPath>%3</LibPath>\r\n"
                                            "  </Connection>\r\n"
                                            "</ConnectionString>\r\n")
                                 .arg(database.toHtmlEscaped(), protocol.toHtmlEscaped(), library.toHtmlEscaped());
        return text.toUtf8();
    }

    // config/<program>.config under the current folder.
    inline QString toolSettingsFile()
    {
        return QDir::currentPath() + QStringLiteral("/config/") + TFilesDFUtils::New()->GetExeName()
            + QStringLiteral(".config");
    }

    inline bool writeToolSettings(const QString& database, const QString& protocol = QStringLiteral("sqlite-3"),
                                  const QString& library = QStringLiteral("libsqlite3.so.0"))
    {
        QFile tool(toolSettingsFile());
        return QDir().mkpath(QDir::currentPath() + QStringLiteral("/config")) && tool.open(QIODevice::WriteOnly)
            && tool.write(toolSettings(database, protocol, library)) > 0;
    }

    // The voting program's settings file: only its existence counts.
    inline bool writeVotingProgramSettings()
    {
        QFile voting(QDir::currentPath() + QStringLiteral("/config/Tulm.config"));
        return QDir().mkpath(QDir::currentPath() + QStringLiteral("/config")) && voting.open(QIODevice::WriteOnly)
            && voting.write("<Tulm/>\r\n") > 0;
    }

    // The tool's own settings file for an election on a MariaDB server, as the settings dialog writes it.
    inline void writeServerSettings(const QString& host, int port, const QString& user, const QString& password,
                                    const QString& database)
    {
        QDir().mkpath(QStringLiteral("config"));
        auto xml = TFilesReadXml::New();
        xml->CreateRoot(QStringLiteral("ConnectionString")).AddNode(QStringLiteral("Connection"));
        xml->AddElement(QStringLiteral("Host"), host)
            .AddElement(QStringLiteral("DataBase"), database)
            .AddElement(QStringLiteral("User"), user)
            .AddElement(QStringLiteral("Password"), password)
            .AddElement(QStringLiteral("Protocol"), QStringLiteral("MariaDB-5"))
            .AddElement(QStringLiteral("Port"), QString::number(port))
            .AddElement(QStringLiteral("LibPath"), QStringLiteral("libmariadb.so.3"))
            .Save();
    }

    // Both settings files in the current folder, for SQLite; an absolute database path makes the
    // shared connection open this folder's file and not one of an earlier test.
    inline bool writeSettings(const QString& database)
    {
        return writeVotingProgramSettings() && writeToolSettings(database);
    }

    // Adds a votacao row and returns its ID, or -1.
    inline int addVote(TestDb& db, const QString& ra, const QString& situation, const QString& vote = QString())
    {
        const bool done = db.exec(QStringLiteral("insert into votacao (DATA_HORA, RA, VOTO, SITUACAO) values "
                                                 "('2024-10-05 14:03:09', '%1', '%2', '%3')")
                                      .arg(ra, vote, situation));
        return done ? db.value(QStringLiteral("select last_insert_rowid()")).toInt() : -1;
    }

    // The IDs of votacao in ascending order, joined by commas.
    inline QString voteIds(TestDb& db)
    {
        return db.value(QStringLiteral("select coalesce(group_concat(ID, ','), '') from "
                                       "(select ID from votacao order by ID)"));
    }

    // Stores the value through the parameters of insertSql (:RA and :VOTO of votacao), finds the row
    // again by it, and checks that the value changed nothing but that one row: it was bound as data.
    inline void checkParameterIsData(TZConnection* db, const QString& insertSql, const QString& value)
    {
        TZQuery query;
        query.SetConnection(db);
        query.SetSQLText(insertSql);
        query.ParamByName(QStringLiteral("RA")).SetAsString(value);
        query.ParamByName(QStringLiteral("VOTO")).SetAsString(value);
        query.ExecSQL();
        QCOMPARE(query.RowsAffected(), 1);

        // A lookup with the value matches only the row holding exactly that text.
        query.SetSQLText(QStringLiteral("select * from votacao where RA = :RA"));
        query.ParamByName(QStringLiteral("RA")).SetAsString(value);
        query.Open();
        QCOMPARE(query.RecordCount(), 1);
        QCOMPARE(query.FieldByName(QStringLiteral("VOTO")).AsString(), value);

        query.SetSQLText(
            QStringLiteral("select (select count(*) from eleitores) as E, (select count(*) from votacao) as V"));
        query.Open();
        QCOMPARE(query.FieldByName(QStringLiteral("E")).AsInteger(), 2);
        QCOMPARE(query.FieldByName(QStringLiteral("V")).AsInteger(), 1);
    }
    // Schemas the server import cannot carry as they are, each made on the fixture's election: by the
    // tool's account, or by the server's administrator; named is what the refusal must name.
    inline void uncarriableSchemaCases()
    {
        QTest::addColumn<QString>("asAccount");
        QTest::addColumn<QString>("asAdmin");
        QTest::addColumn<QString>("named");
        QTest::newRow("a foreign key named by hand")
            << "ALTER TABLE fotos_eleitores ADD CONSTRAINT foto_do_eleitor FOREIGN KEY (RA) REFERENCES eleitores (RA)"
            << "" << "\"foto_do_eleitor\"";
        QTest::newRow("a trigger of another account")
            << "" << "CREATE DEFINER=root@localhost TRIGGER eleicao.versao BEFORE UPDATE ON eleicao.sistema "
                     "FOR EACH ROW SET NEW.VERSAO = 'x'"
            << "\"versao\"";
    }
} // namespace ElectionTestDb

// An election database whose content a test can tell apart: sistema's VERSAO holds the label,
// fotos_eleitores holds `rows` photos of random bytes.
inline bool makeElectionDb(const QString& path, const QString& label, int rows, int payloadBytes = 100)
{
    QFile::remove(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString tables = ElectionTestDb::schema();
    TestDb db(path);
    return db.isOpen() && !tables.isEmpty() && db.exec(tables)
        && db.exec(QStringLiteral("insert into sistema (ID, VERSAO) values (1, '%1');"
                                  "begin;"
                                  "with recursive n(i) as (select 1 union all select i + 1 from n where i < %2)"
                                  " insert into fotos_eleitores (RA, FOTO) select i, randomblob(%3) from n;"
                                  "commit;")
                       .arg(label)
                       .arg(rows)
                       .arg(payloadBytes));
}

// "label rows integrity" of a database made by makeElectionDb, opened read-write as the voting program
// would open it (a hot journal left by a crash is rolled back first).
inline QString describeDb(const QString& path)
{
    if (!QFile::exists(path)) {
        return QStringLiteral("missing");
    }
    TestDb db(path, SQLITE_OPEN_READWRITE);
    if (!db.isOpen()) {
        return QStringLiteral("unopenable: ") + db.error();
    }
    const QString label = db.value(QStringLiteral("select VERSAO from sistema"));
    const QString rows = db.value(QStringLiteral("select count(*) from fotos_eleitores"));
    const QString integrity = db.value(QStringLiteral("pragma integrity_check"));
    if (label.isNull()) {
        return QStringLiteral("unreadable: ") + db.lastError();
    }
    return QStringLiteral("%1 %2 %3").arg(label, rows, integrity);
}

// Every table's definition and rows, in a fixed order: two databases holding the same election give
// the same text. A file that cannot be read gives a text saying so.
inline QString dumpDb(const QString& path)
{
    if (!QFile::exists(path)) {
        return QStringLiteral("missing");
    }
    TestDb db(path, SQLITE_OPEN_READONLY);
    const QString schema = db.value(QStringLiteral(
        "select group_concat(sql, char(10)) from (select sql from sqlite_master where sql is not null order by name)"));
    if (schema.isNull()) {
        return QStringLiteral("unreadable: ") + db.lastError();
    }
    QString dump = schema;
    const QString tables = db.value(QStringLiteral(
        "select group_concat(name, char(10)) from (select name from sqlite_master where type = 'table' order by name)"));
    for (const QString& table : tables.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString columns = db.value(
            QStringLiteral("select group_concat('quote(\"' || name || '\")', ' || ''|'' || ') from pragma_table_info('%1')")
                .arg(table));
        dump += QStringLiteral("\n-- %1\n").arg(table)
            + db.value(QStringLiteral("select group_concat(r, char(10)) from (select %1 as r from \"%2\" order by rowid)")
                           .arg(columns, table));
    }
    return dump;
}

#pragma once

#include "TestCommon.h"
#include "base/Exception.h"
#include "db/Rezuv13FilesReadXML.h"
#include "platform/SqliteApi.h"
#include "platform/TZConnection.h"
#include "platform/TZQuery.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <functional>

// Helpers shared by the tests of the shared connection and the query object.
namespace DbTestTools {
    // The tool's own settings file, written the way the settings dialog writes it.
    inline void writeSettings(const QString& database, const QString& protocol = QStringLiteral("sqlite-3"),
                              const QString& library = QStringLiteral("libsqlite3.so.0"))
    {
        QDir().mkpath(QStringLiteral("config"));
        auto xml = TFilesReadXml::New();
        xml->CreateRoot(QStringLiteral("ConnectionString")).AddNode(QStringLiteral("Connection"));
        xml->AddElement(QStringLiteral("Host"), QString())
            .AddElement(QStringLiteral("DataBase"), database)
            .AddElement(QStringLiteral("User"), QString())
            .AddElement(QStringLiteral("Password"), QString())
            .AddElement(QStringLiteral("Protocol"), protocol)
            .AddElement(QStringLiteral("Port"), QStringLiteral("0"))
            .AddElement(QStringLiteral("LibPath"), library)
            .Save();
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

    // The voting program's settings file: only its existence counts.
    inline bool writeVotingProgramSettings()
    {
        QDir().mkpath(QStringLiteral("config"));
        QFile file(QStringLiteral("config/Tulm.config"));
        return file.open(QIODevice::WriteOnly) && file.write("<Tulm/>\r\n") > 0;
    }

    // Runs SQL on a database file (created when missing) with the raw library, outside the layers under test.
    inline bool runSql(const QString& path, const char* sql, QString* error = nullptr)
    {
        auto api = Platform::SqliteApi::load(QString());
        sqlite3* db = nullptr;
        int rc = api->sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        char* message = nullptr;
        if (rc == SQLITE_OK) {
            rc = api->sqlite3_exec(db, sql, nullptr, nullptr, &message);
        }
        if (error) {
            *error = message ? QString::fromUtf8(message) : api->message(db);
        }
        api->sqlite3_free(message);
        api->sqlite3_close_v2(db);
        return rc == SQLITE_OK;
    }

    // An election database as far as the tool relies on it.
    inline const char* const ElectionSchema = R"(
create table eleitores (RA text primary key, NOME text, VOTOU text);
create table votacao (ID integer primary key autoincrement, DATA_HORA text, RA text, VOTO text, SITUACAO text);
create table turno (ID integer primary key autoincrement, NOME text);
create table sistema (CHAVE text, VALOR text);
create table voto_eleitor (RA text not null references eleitores(RA));
insert into eleitores values ('1', 'Ana', 'SIM'), ('2', 'Bruno', 'SIM');
)";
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
} // namespace DbTestTools

#pragma once

// Small SQLite helpers shared by the backup tests: build election-like databases and read back
// which content a file holds. They go through the same run-time loaded library as the tool.

#include "platform/SqliteApi.h"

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

// An election-like database: `sistema` names the content, `dados` holds rows of random bytes.
inline bool makeElectionDb(const QString& path, const QString& label, int rows, int payloadBytes = 100)
{
    QFile::remove(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    TestDb db(path);
    return db.isOpen()
        && db.exec(QStringLiteral("create table sistema (versao text);"
                                  "insert into sistema values ('%1');"
                                  "create table eleitores (RA text, VOTOU text);"
                                  "create table dados (id integer primary key, payload blob);"
                                  "begin;"
                                  "with recursive n(i) as (select 1 union all select i + 1 from n where i < %2)"
                                  " insert into dados (payload) select randomblob(%3) from n;"
                                  "commit;")
                       .arg(label)
                       .arg(rows)
                       .arg(payloadBytes));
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

// "label rows integrity" of a database, opened read-write as the voting program would open it
// (a hot journal left by a crash is rolled back first).
inline QString describeDb(const QString& path)
{
    if (!QFile::exists(path)) {
        return QStringLiteral("missing");
    }
    TestDb db(path, SQLITE_OPEN_READWRITE);
    if (!db.isOpen()) {
        return QStringLiteral("unopenable: ") + db.error();
    }
    const QString label = db.value(QStringLiteral("select versao from sistema"));
    const QString rows = db.value(QStringLiteral("select count(*) from dados"));
    const QString integrity = db.value(QStringLiteral("pragma integrity_check"));
    if (label.isNull()) {
        return QStringLiteral("unreadable: ") + db.lastError();
    }
    return QStringLiteral("%1 %2 %3").arg(label, rows, integrity);
}

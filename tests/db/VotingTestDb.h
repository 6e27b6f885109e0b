#pragma once

// An election database and the settings files that the shared connection needs, in the current
// (temporary) folder. Raw SQLite access goes through TestDb, on a connection of its own.

#include "../backup/BackupTestDb.h"
#include "support/Rezuv13FilesDFUtils.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace VotingTestDb {
    // The election's tables: the one fixture the demo and the benchmark generator read too.
    inline QString schema()
    {
        QFile file(QStringLiteral(VIRAVOZEDAVEROV_ELECTION_SQL));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The tool's own settings file for a SQLite database, as the settings dialog writes it.
    inline QByteArray sqliteSettings(const QString& database)
    {
        const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                            "<ConnectionString>\r\n"
                                            "  <Connection>\r\n"
                                            "    <Host></Host>\r\n"
                                            "    <DataBase>%1</DataBase>\r\n"
                                            "    <User></User>\r\n"
                                            "    <Password></Password>\r\n"
                                            "    <Protocol>sqlite-3</Protocol>\r\n"
                                            "    <Port>0</Port>\r\n"
                                            "    <LibPath>libsqlite3.so.0</LibPath>\r\n"
                                            "  </Connection>\r\n"
                                            "</ConnectionString>\r\n")
                                 .arg(database.toHtmlEscaped());
        return text.toUtf8();
    }

    // config/<program>.config under the current folder.
    inline QString toolSettingsFile()
    {
        return QDir::currentPath() + QStringLiteral("/config/") + TFilesDFUtils::New()->GetExeName()
            + QStringLiteral(".config");
    }

    // Writes both settings files in the current folder; the database path is absolute, so that
    // the shared connection opens this folder's file and not one of an earlier test.
    inline bool writeSettings(const QString& database)
    {
        if (!QDir().mkpath(QDir::currentPath() + QStringLiteral("/config"))) {
            return false;
        }
        QFile voting(QDir::currentPath() + QStringLiteral("/config/Tulm.config"));
        QFile tool(toolSettingsFile());
        return voting.open(QIODevice::WriteOnly) && voting.write("<Tulm/>\r\n") > 0 && tool.open(QIODevice::WriteOnly)
            && tool.write(sqliteSettings(database)) > 0;
    }

    // Creates the database with the election's tables and returns its absolute path; empty on failure.
    inline QString create()
    {
        const QString path = QDir::currentPath() + QStringLiteral("/database.sqlite");
        QFile::remove(path);
        const QString tables = schema();
        TestDb db(path);
        return !tables.isEmpty() && db.exec(tables) ? path : QString();
    }

    inline QString databasePath()
    {
        return QDir::currentPath() + QStringLiteral("/database.sqlite");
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
} // namespace VotingTestDb

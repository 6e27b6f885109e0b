/*
 * Checks the scanner that finds :name parameters in SQL text, and the two helpers that work on its
 * result. The scanner reports each use with its position, length and name, skipping quoted text
 * and comments by the rules of the given dialect. Those uses are then turned into SQL with
 * question marks, or into a list of distinct names.
 */
#include "platform/SqlParameters.h"

#include <QTest>

using Platform::SqlDialect;

class TestSqlParameters : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void scan_data();
    void scan();
    void positionalText();
    void distinctNames();
};

void TestSqlParameters::scan_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("dialect");
    QTest::addColumn<QStringList>("names");

    // The dialect travels through the data table as an int, and scan() casts it back.
    const int sqlite = int(SqlDialect::Sqlite);
    const int mariaDb = int(SqlDialect::MariaDb);
    QTest::newRow("plain") << "delete from votacao where ID = :ID" << sqlite << QStringList { "ID" };
    QTest::newRow("insert list") << "insert into votacao (DATA_HORA, RA) values (:DATA_HORA,:RA)" << sqlite
                                 << QStringList { "DATA_HORA", "RA" };
    // The doubled quote in 'it''s :NO' stays inside the text, so the second :NO is hidden as well.
    QTest::newRow("single quotes") << "select ':NO', 'it''s :NO' from t where a = :YES" << sqlite
                                   << QStringList { "YES" };
    QTest::newRow("double quotes") << "select * from votacao where SITUACAO = \":NO\" and ID = :ID" << sqlite
                                   << QStringList { "ID" };
    QTest::newRow("backticks") << "select `a:NO` from t where x = :X" << mariaDb << QStringList { "X" };
    QTest::newRow("brackets sqlite") << "select [a:NO] from t where x = :X" << sqlite << QStringList { "X" };
    QTest::newRow("line comment") << "select 1 -- :NO\nwhere a = :YES" << sqlite << QStringList { "YES" };
    // The second comment is never closed and hides everything up to the end of the text.
    QTest::newRow("block comment") << "select /* :NO */ :YES /* :NO2" << sqlite << QStringList { "YES" };
    QTest::newRow("hash comment mariadb") << "select :A # :NO\n, :B" << mariaDb << QStringList { "A", "B" };
    // Neither colon of a double colon starts a parameter, so "int" is not reported.
    QTest::newRow("double colon") << "select a::int, :P" << sqlite << QStringList { "P" };
    QTest::newRow("colon in time text") << "select '12:30', :P" << sqlite << QStringList { "P" };
    QTest::newRow("name with digits") << "select :A1_b2" << sqlite << QStringList { "A1_b2" };
    QTest::newRow("digit start is no name") << "select :1" << sqlite << QStringList {};
    // Uses are listed one by one with their own spelling; merging them is the job of
    // distinctParameterNames.
    QTest::newRow("repeated keeps every use") << "select :a, :A, :b" << sqlite << QStringList { "a", "A", "b" };
    QTest::newRow("unterminated quote") << "select ':NO" << sqlite << QStringList {};
    QTest::newRow("empty") << "" << sqlite << QStringList {};
    // A backslash escapes the quote in MariaDB, so the text runs on; in SQLite it is an ordinary character.
    QTest::newRow("backslash sqlite") << "select 'a\\', :P, 'b'" << sqlite << QStringList { "P" };
    QTest::newRow("backslash mariadb") << "select 'a\\', :NO, ' , :P" << mariaDb << QStringList { "P" };
    // Two dashes without a blank after them are arithmetic in MariaDB, so the scan goes on and
    // finds :P.
    QTest::newRow("mariadb dash dash needs blank") << "select 1--1, :P" << mariaDb << QStringList { "P" };
    QTest::newRow("unicode name") << "select :AÇÃO" << sqlite << QStringList { "AÇÃO" };
}

void TestSqlParameters::scan()
{
    QFETCH(QString, sql);
    QFETCH(int, dialect);
    QFETCH(QStringList, names);

    QStringList found;
    for (const auto& use : Platform::scanSqlParameters(sql, SqlDialect(dialect))) {
        // Position and length cover the colon too: in "select :A1_b2" the use starts at 7 and is 6
        // long.
        QCOMPARE(sql.mid(use.position, use.length), QLatin1Char(':') + use.name);
        found.append(use.name);
    }
    QCOMPARE(found, names);
}

void TestSqlParameters::positionalText()
{
    const QString sql = QStringLiteral("update t set a = :A, b = ':A' where id = :id -- :A");
    const auto uses = Platform::scanSqlParameters(sql, SqlDialect::Sqlite);
    // Replacement follows the list of uses, so the :A in quotes and the one in the comment keep
    // their text. Each use gets its own question mark, in order.
    QCOMPARE(Platform::positionalSql(sql, uses), QStringLiteral("update t set a = ?, b = ':A' where id = ? -- :A"));
}

void TestSqlParameters::distinctNames()
{
    const auto uses = Platform::scanSqlParameters(QStringLiteral("select :Ra, :ID, :RA, :id"), SqlDialect::Sqlite);
    // Names are compared without regard to case. The first spelling and the order of first
    // appearance win, so :RA and :id add nothing after :Ra and :ID.
    QCOMPARE(Platform::distinctParameterNames(uses), (QStringList { "Ra", "ID" }));
}

QTEST_MAIN(TestSqlParameters)
#include "TestSqlParameters.moc"

/*
 * Runs real SQL through the query object that TQuery::New hands out, against a SQLite database in
 * a temporary folder. Before a test, init() builds the folder, the database and the settings
 * files; afterwards cleanup() destroys the owner, and with it the query instance. While that owner
 * lives, a further New() reaches the same data set, so SQL text and open results carry over from
 * one call to the next. Failures are caught as text by failureOf and compared with the Portuguese
 * messages, whose prefix tells the failing stage.
 */
#include "ElectionTestDb.h"
#include "db/Rezuv13Connection.h"
#include "db/Rezuv13Query.h"
#include "platform/TZConnection.h"

#include <QTest>

using namespace ElectionTestDb;

namespace {
    // Leads the message when setting the SQL text fails for lack of a connection, whereas
    // TableProblem leads it when running the statement fails.
    const QString ConnectionProblem = QStringLiteral("Problema na conexão com banco de dados.");
    const QString TableProblem = QStringLiteral("Problemas ao acessar a tabela");

    // Rewinds first, so the result does not depend on where the cursor stood. It leaves the cursor
    // at the end, so position it again or reopen before reading fields; an empty result gives an
    // empty list.
    QStringList column(TZQuery* data, const QString& name)
    {
        QStringList values;
        data->First();
        while (!data->Eof()) {
            values.append(data->FieldByName(name).AsString());
            data->Next();
        }
        return values;
    }
} // namespace

class TestQuery : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void oneInstanceOwnedByFirstOwner();
    void freedInstanceIsNeverHandedOut();
    void survivesReleaseOfEveryReference();
    void missingTable();
    void missingVotingProgramSettings();
    void paramIntegerBinds();
    void unknownParameterFailsUnwrapped();
    void openAndReadDataSet();
    void failedStatementLeavesItUsable();
    void newElectionStatements();
    void sqlWithConnection();
    void clearSql();

private:
    // Declared before m_owner, so plain destruction also frees the owner, and the query with it,
    // before the folder goes.
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<QObject> m_owner;
};

void TestQuery::init()
{
    // Comes first because the relative paths used below and in the tests belong to this folder.
    m_folder = std::make_unique<TestFolder>();
    m_owner = std::make_unique<QObject>();
    // Tests that count eleitores rely on this script giving two rows.
    QVERIFY(runSql(QStringLiteral("database.sqlite"), withVoters()));
    QVERIFY(writeVotingProgramSettings());
    QVERIFY(writeToolSettings(QStringLiteral("database.sqlite")));
    TConnection::New();
    // The shared connection outlives a single test; closing it makes the next use connect again
    // with the settings just written.
    TConnection::SharedConnection()->SetConnected(false);
}

void TestQuery::cleanup()
{
    // Freeing the owner frees the process-wide instance, so every test starts without one.
    m_owner.reset();
    // Closed before the folder is removed, so that the database file is no longer in use by then.
    TConnection::SharedConnection()->SetConnected(false);
    m_folder.reset();
}

void TestQuery::oneInstanceOwnedByFirstOwner()
{
    QObject second;
    IQuery* a = TQuery::New(m_owner.get());
    // The second owner is ignored: the data set stays a child of m_owner and so outlives this
    // local object.
    IQuery* b = TQuery::New(&second);
    QCOMPARE(a, b);
    QCOMPARE(a->DataSet()->parent(), m_owner.get());
}

void TestQuery::freedInstanceIsNeverHandedOut()
{
    auto first = std::make_unique<QObject>();
    // QPointer turns null when its object is destroyed, which is how the test sees that the data
    // set died with its owner.
    QPointer<TZQuery> old = TQuery::New(first.get())->DataSet();
    first.reset();
    QVERIFY(old.isNull());

    // New() has to notice that the earlier instance is gone and build another one under the new
    // owner.
    IQuery* fresh = TQuery::New(m_owner.get());
    QVERIFY(fresh);
    QCOMPARE(fresh->DataSet()->parent(), m_owner.get());
    // The new instance works.
    fresh->SQL(QStringLiteral("select count(*) as N from eleitores")).Open();
    QCOMPARE(fresh->DataSet()->FieldByName(QStringLiteral("N")).AsInteger(), 2);
}

void TestQuery::survivesReleaseOfEveryReference()
{
    QPointer<TZQuery> instance;
    {
        IQuery* query = TQuery::New(m_owner.get());
        query->SQL(QStringLiteral("select * from eleitores"));
        instance = query->DataSet();
    }
    QVERIFY(!instance.isNull());
    // A null owner is enough to fetch the living instance. The unchanged SQL text shows that it
    // was neither rebuilt nor reset.
    IQuery* again = TQuery::New(nullptr);
    QCOMPARE(again->DataSet(), instance.data());
    QCOMPARE(again->DataSet()->SQLText(), QStringLiteral("select * from eleitores"));
}

void TestQuery::missingTable()
{
    QVERIFY(runSql(QStringLiteral("database.sqlite"), "drop table votacao"));
    IQuery* query = TQuery::New(m_owner.get());
    // Setting the text works although the table is gone; only ExecSQL is expected to fail.
    query->SQL(QStringLiteral("DELETE FROM votacao;"));
    const QString message = failureOf([&] { query->ExecSQL(); });
    // A carriage return separates the fixed prefix from the detail, in which the engine's own
    // words must survive.
    QVERIFY2(message.startsWith(TableProblem + QChar(13)), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("no such table: votacao")), qPrintable(message));
}

void TestQuery::missingVotingProgramSettings()
{
    // The connection was closed in init(), so SQL() has to connect and meets the missing file
    // before any statement runs.
    QVERIFY(QFile::remove(QStringLiteral("config/Tulm.config")));
    const QString message = failureOf([&] { TQuery::New(m_owner.get())->SQL(QStringLiteral("select 1")); });
    // The empty entry is the blank line between the prefix and the inner message; the root cause
    // comes last.
    QCOMPARE(message,
             crText({ ConnectionProblem, QString(), QStringLiteral("Sem conexão com o banco de dados"),
                      QStringLiteral("Arquivo não encontrado") }));
}

void TestQuery::paramIntegerBinds()
{
    // The IDs 17 and 70 contain the digit 7, so a loose text match would delete them too. An exact
    // bind of 7 removes one row and leaves 6, 8, 17 and 70.
    QVERIFY(runSql(QStringLiteral("database.sqlite"),
                   "insert into votacao (ID, RA) values (6, 'a'), (7, 'b'), (8, 'c'), (17, 'd'), (70, 'e')"));
    IQuery* query = TQuery::New(m_owner.get());
    query->SQL(QStringLiteral("delete from votacao where ID = :ID")).ParamInteger(QStringLiteral("ID"), 7).ExecSQL();
    QCOMPARE(query->DataSet()->RowsAffected(), 1);
    query->SQL(QStringLiteral("select ID from votacao order by ID")).Open();
    QCOMPARE(column(query->DataSet(), QStringLiteral("ID")), (QStringList { "6", "8", "17", "70" }));
}

void TestQuery::unknownParameterFailsUnwrapped()
{
    IQuery* query = TQuery::New(m_owner.get());
    query->SQL(QStringLiteral("delete from votacao where ID = :ID"));
    // The bare message is expected, without either prefix, since the name is looked up when the
    // parameter is set and not when the statement runs.
    QCOMPARE(failureOf([&] { query->ParamString(QStringLiteral("XX"), QStringLiteral("a")); }),
             QStringLiteral("Parâmetro \"XX\" não encontrado no texto SQL."));
    QCOMPARE(failureOf([&] { query->ParamInteger(QStringLiteral("XX"), 1); }),
             QStringLiteral("Parâmetro \"XX\" não encontrado no texto SQL."));
    // The name is matched without regard to case.
    QVERIFY(failureOf([&] { query->ParamString(QStringLiteral("id"), QStringLiteral("1")); }).isNull());
}

void TestQuery::openAndReadDataSet()
{
    QVERIFY(runSql(QStringLiteral("database.sqlite"),
                   "insert into votacao (RA, SITUACAO) values ('123', 'INICIADA'), ('512', 'V'), ('9', 'ENCERRADA')"));
    IQuery* query = TQuery::New(m_owner.get());
    TZQuery* data = query->SQL(QStringLiteral("select * from votacao where RA like :RA"))
                        .ParamString("RA", "%12%")
                        .Open()
                        .DataSet();
    // The chain ends in the shared data set, so this pointer also sees the result of the second
    // query below.
    QCOMPARE(data, TQuery::New(nullptr)->DataSet());
    QCOMPARE(data->RecordCount(), 2);
    // The pattern %12% matches 123 and 512 but not 9.
    QCOMPARE(column(data, QStringLiteral("RA")), (QStringList { "123", "512" }));

    // No column is called ENCERRADA, so SQLite takes the double-quoted word as a string literal.
    // It matches the third row inserted, hence ID 3.
    query->SQL(QStringLiteral("select * from votacao where SITUACAO = \"ENCERRADA\"")).Open();
    QCOMPARE(data->RecordCount(), 1);
    QCOMPARE(data->FieldByName(QStringLiteral("ID")).AsInteger(), 3);
}

void TestQuery::failedStatementLeavesItUsable()
{
    IQuery* query = TQuery::New(m_owner.get());
    // A syntax error surfaces with the table prefix and must leave the data set closed, ready to
    // take new SQL.
    QVERIFY(failureOf([&] { query->SQL(QStringLiteral("selec nada")).Open(); }).startsWith(TableProblem + QChar(13)));
    QVERIFY(!query->DataSet()->Active());
    query->SQL(QStringLiteral("select count(*) as N from eleitores")).Open();
    QCOMPARE(query->DataSet()->FieldByName(QStringLiteral("N")).AsInteger(), 2);
}

void TestQuery::newElectionStatements()
{
    // Both tables get rows first, so the deletes have something to remove.
    QVERIFY(runSql(QStringLiteral("database.sqlite"),
                   "insert into votacao (RA) values ('1'), ('2'); insert into turno (DESCRICAO) values ('1º');"));
    IQuery* query = TQuery::New(m_owner.get());
    // SQLite refuses VACUUM inside a transaction, so these statements succeed only if the ones
    // before them left none open. Deleting rows does not reset their numbering, which is why
    // sqlite_sequence is cleared separately.
    for (const char* statement :
         { "UPDATE eleitores SET VOTOU = \"NAO\";", "DELETE FROM votacao;",
           "DELETE FROM sqlite_sequence where name = \"votacao\";", "VACUUM;", "DELETE FROM turno",
           "DELETE FROM sqlite_sequence where name = \"turno\";", "VACUUM;" }) {
        const QString message = failureOf([&] { query->SQL(QString::fromUtf8(statement)).ExecSQL(); });
        QVERIFY2(message.isNull(), qPrintable(QString::fromUtf8(statement) + QStringLiteral(": ") + message));
    }
    // N counts voters set back to NAO, R the rows left in both tables, and S the counters left for
    // them: 2, 0 and 0.
    query
        ->SQL(QStringLiteral("select (select count(*) from eleitores where VOTOU = 'NAO') as N, "
                             "(select count(*) from votacao) + (select count(*) from turno) as R, "
                             "(select count(*) from sqlite_sequence where name in ('votacao', 'turno')) as S"))
        .Open();
    QCOMPARE(query->DataSet()->FieldByName(QStringLiteral("N")).AsInteger(), 2);
    QCOMPARE(query->DataSet()->FieldByName(QStringLiteral("R")).AsInteger(), 0);
    QCOMPARE(query->DataSet()->FieldByName(QStringLiteral("S")).AsInteger(), 0);
    // Numbering starts again at 1.
    query->SQL(QStringLiteral("insert into votacao (RA) values ('x')")).ExecSQL();
    query->SQL(QStringLiteral("select ID from votacao")).Open();
    QCOMPARE(query->DataSet()->FieldByName(QStringLiteral("ID")).AsInteger(), 1);
}

void TestQuery::sqlWithConnection()
{
    // A second database with content of its own, so the row read back shows that the given
    // connection was used.
    QVERIFY(
        runSql(QStringLiteral("outra.sqlite"), "create table sistema (CHAVE text); insert into sistema values ('x')"));
    TZConnection other(m_owner.get());
    other.SetProtocol(QStringLiteral("sqlite"));
    other.SetDatabase(QStringLiteral("outra.sqlite"));
    // Without the settings files: this road never reads them.
    QVERIFY(QFile::remove(QStringLiteral("config/Tulm.config")));
    IQuery* query = TQuery::New(m_owner.get());
    query->SQLWithConnection(&other, QStringLiteral("select CHAVE from sistema")).Open();
    QCOMPARE(query->DataSet()->FieldByName(QStringLiteral("CHAVE")).AsString(), QStringLiteral("x"));
    QCOMPARE(query->DataSet()->Connection(), &other);

    // SQLWithKind wraps the shared connection's failure the same way as SQL.
    const QString message = failureOf([&] { query->SQLWithKind(QStringLiteral("select 1"), 0); });
    // Two carriage returns in a row form the blank line after the prefix.
    QVERIFY2(message.startsWith(ConnectionProblem + QChar(13) + QChar(13) + QStringLiteral("Sem conexão")),
             qPrintable(message));
}

void TestQuery::clearSql()
{
    IQuery* query = TQuery::New(m_owner.get());
    // Opened with a bound parameter, so that ClearSQL has an active result, a text and a parameter
    // to discard.
    query->SQL(QStringLiteral("select * from eleitores where RA = :RA")).ParamString("RA", "1").Open();
    QVERIFY(query->DataSet()->Active());
    query->ClearSQL();
    QVERIFY(!query->DataSet()->Active());
    QCOMPARE(query->DataSet()->SQLText(), QString());
    QVERIFY(query->DataSet()->Params().isEmpty());
}

// Q_OBJECT is used in a .cpp file here, so the generated TestQuery.moc must be included after the
// class.
QTEST_MAIN(TestQuery)
#include "TestQuery.moc"

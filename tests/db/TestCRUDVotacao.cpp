/*
 * Runs the voting record class against a real SQLite file and checks what reaches the table
 * votacao, what the shared dataset holds afterwards and how failures come out. init gives a test
 * its own folder, settings and database before cleanup takes them away, while the current record
 * and the query behind GetDataSet are shared by the whole process and outlive a single test. m_db
 * is the tests' own way into the same file, used to prepare rows, break the schema and look at
 * results without the class under test. Record operations such as Insert, Read, Update, Delete and
 * GetLastID log a failure and return, IsEmpty logs and raises, and IsEmptyDirect, IsClosed and
 * IsOpen raise without logging.
 */
#include "ElectionTestDb.h"
#include "TestCommon.h"
#include "base/Exception.h"
#include "db/CRUDVotacao.h"
#include "db/Rezuv13Query.h"

#include <QtTest>
#include <memory>

// The voting records on a real SQLite database in a fresh folder per test.
class TestCRUDVotacao : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestFolder> m_folder;
    // Declared after m_folder so that it is destroyed first: the database is closed before its
    // folder goes.
    std::unique_ptr<TestDb> m_db;
    // Owner handed to TCRUDVotacao::New. The shared dataset becomes a child of the owner given
    // last, so this one must live as long as the test object; a local owner would take the dataset
    // with it at the end of a test.
    QObject m_owner;

    static QString logText()
    {
        QFile log(TFilesDFUtils::New()->GetExeName() + QStringLiteral(".log"));
        // A log that does not exist reads as empty text, so logText().isEmpty() also holds when
        // nothing was ever logged.
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    // RA of every row the dataset holds, from its current row on, in the order read.
    static QStringList rasOf(TZQuery* dataSet)
    {
        QStringList ras;
        // First() goes back to the start, so the result does not depend on where the cursor stood.
        // The loop leaves the dataset at its end.
        for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
            ras << dataSet->FieldByName(QStringLiteral("RA")).AsString();
        }
        return ras;
    }

    // A record with a fixed time and VOTO "12". Day 5, minute 3 and second 9 have a single digit,
    // so the stored text 2024-10-05 14:03:09 also proves the zero padding.
    static TVotacao record(const QString& ra, const QString& situation)
    {
        return TVotacao { QDateTime(QDate(2024, 10, 5), QTime(14, 3, 9)), ra, QStringLiteral("12"), situation };
    }

private slots:
    void init()
    {
        // The folder comes first because it becomes the current folder, against which the settings
        // files are resolved. The database must exist before its path is written to the settings
        // and before m_db opens it.
        m_folder = std::make_unique<TestFolder>();
        QVERIFY(m_folder->isValid());
        const QString path = ElectionTestDb::create();
        QVERIFY(!path.isEmpty());
        QVERIFY(ElectionTestDb::writeSettings(path));
        m_db = std::make_unique<TestDb>(path);
        QVERIFY(m_db->isOpen());
        // The current record is static and would otherwise carry over from the test before, hiding
        // the "no current record" cases.
        TCRUDVotacao::ClearCurrentVotacao();
    }

    void cleanup()
    {
        m_db.reset();
        m_folder.reset();
    }

    // Runs first: nothing has been read in this process yet.
    void beforeAnyRead()
    {
        // Qt Test runs the slots in the order they are declared, so this test has to stay the
        // first one: after a successful read elsewhere the dataset would no longer be null.
        std::shared_ptr<ICRUDVotacao> crud = TCRUDVotacao::New(&m_owner);
        QVERIFY(crud->GetDataSet() == nullptr);

        // A failed read gives no answer rather than "empty".
        QVERIFY(m_db->exec(QStringLiteral("drop table votacao")));
        try {
            crud->IsEmpty();
            QFAIL("IsEmpty answered without a table to read");
        } catch (const Exception& failure) {
            // Only the heading up to the carriage return is compared; the detail after it is left
            // open.
            QVERIFY2(failure.message().startsWith(QStringLiteral("Problemas ao acessar a tabela") + QChar(13)),
                     qPrintable(failure.message()));
        }
        // The failed read leaves no half-made dataset behind.
        QVERIFY(crud->GetDataSet() == nullptr);
        QVERIFY(logText().contains(QStringLiteral("[ Read ] [ -> Problemas ao acessar a tabela")));
    }

    void sharedOwner()
    {
        // Start without the process-wide query object, so that the next record operation creates it.
        delete dynamic_cast<TQuery*>(TQuery::New(nullptr));
        QObject first;
        QObject second;
        std::shared_ptr<ICRUDVotacao> a = TCRUDVotacao::New(&first);
        std::shared_ptr<ICRUDVotacao> b = TCRUDVotacao::New(&second);
        // The read goes through a, yet the dataset ends up under second, the owner given to the
        // latest New: ownership follows the last call, not the object that reads.
        a->Read();
        QVERIFY(a->GetDataSet() != nullptr);
        QCOMPARE(a->GetDataSet()->parent(), &second);
        QCOMPARE(b->GetDataSet(), a->GetDataSet());
        // Leave the next tests an object that outlives these owners.
        delete a->GetDataSet();
        // Called only for its effect on the shared owner. Without it the process would go on
        // referring to second, which is destroyed when this test returns.
        TCRUDVotacao::New(&m_owner);
    }

    // Insert and Update take their values from the process-wide current record, not from
    // arguments, so the test changes that record between the calls.
    void insertAndUpdate()
    {
        std::shared_ptr<ICRUDVotacao> crud = TCRUDVotacao::New(&m_owner);

        // No current record: nothing is written, and the log says why.
        crud->Insert();
        QCOMPARE(m_db->value(QStringLiteral("select count(*) from votacao")), QStringLiteral("0"));
        QVERIFY(logText().contains(QStringLiteral("[ Insert ] [ -> Nenhum registro de votação")));

        TCRUDVotacao::SetCurrentVotacao(record(QStringLiteral("123"), QStringLiteral("INICIADA")));
        crud->Insert();
        // The columns are joined into one string, so a single comparison covers all four. ID 1
        // also shows that the refused Insert above used up no number.
        QCOMPARE(m_db->value(QStringLiteral("select DATA_HORA || '|' || RA || '|' || VOTO || '|' || SITUACAO "
                                            "from votacao where ID = 1")),
                 QStringLiteral("2024-10-05 14:03:09|123|12|INICIADA"));

        TCRUDVotacao::SetCurrentVotacao(record(QStringLiteral("456"), QStringLiteral("ENCERRADA")));
        crud->Update(1);
        crud->Update(99); // no such row: nothing changes
        // There is no where clause here; together with the count of 1 below it proves that
        // Update(99) neither changed the existing row nor added another.
        QCOMPARE(m_db->value(QStringLiteral("select RA || '|' || SITUACAO from votacao")),
                 QStringLiteral("456|ENCERRADA"));
        QCOMPARE(m_db->value(QStringLiteral("select count(*) from votacao")), QStringLiteral("1"));

        TCRUDVotacao::ClearCurrentVotacao();
        crud->Update(1);
        QVERIFY(logText().contains(QStringLiteral("[ Update ] [ -> Nenhum registro de votação")));
        QCOMPARE(m_db->value(QStringLiteral("select RA from votacao")), QStringLiteral("456"));
    }

    // form selects the Read overload, argument is its first parameter, and value is used only by
    // the column form.
    void read_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("expected");

        // Rows: 1 "123" INICIADA, 2 "512" VOTO, 3 "999" ENCERRADA, 4 "1x2" ENCERRADA
        QTest::newRow("all") << "all"
                             << ""
                             << "" << QStringList { "123", "512", "999", "1x2" };
        // "12" occurs inside "123" and "512" but not in "1x2", where another character stands
        // between the digits.
        QTest::newRow("RA substring") << "ra"
                                      << "12"
                                      << "" << QStringList { "123", "512" };
        QTest::newRow("RA none") << "ra"
                                 << "77"
                                 << "" << QStringList {};
        // In a like pattern the underscore stands for exactly one character, so "1_2" finds "1x2".
        // Taken literally it would find nothing.
        QTest::newRow("RA underscore is a pattern") << "ra"
                                                    << "1_2"
                                                    << "" << QStringList { "1x2" };
        QTest::newRow("ID") << "id"
                            << "3"
                            << "" << QStringList { "999" };
        QTest::newRow("ID unknown") << "id"
                                    << "42"
                                    << "" << QStringList {};
        // Part of the text is enough for the column form too: "ENCERR" finds both rows holding
        // ENCERRADA.
        QTest::newRow("column SITUACAO") << "column"
                                         << "SITUACAO"
                                         << "ENCERR" << QStringList { "999", "1x2" };
        QTest::newRow("column RA") << "column"
                                   << "RA"
                                   << "9" << QStringList { "999" };
        QTest::newRow("column VOTO") << "column"
                                     << "VOTO"
                                     << "branco" << QStringList { "512" };
        QTest::newRow("column DATA_HORA") << "column"
                                          << "DATA_HORA"
                                          << "2024-10" << QStringList { "123", "512", "999", "1x2" };
        // The ID is passed as text here, unlike the "id" form, which goes through the integer
        // overload.
        QTest::newRow("column ID") << "column"
                                   << "ID"
                                   << "2" << QStringList { "512" };
    }

    void read()
    {
        QFETCH(QString, form);
        QFETCH(QString, argument);
        QFETCH(QString, value);
        QFETCH(QStringList, expected);

        // The order of these inserts gives the IDs 1 to 4 that the data rows rely on.
        ElectionTestDb::addVote(*m_db, QStringLiteral("123"), QStringLiteral("INICIADA"));
        ElectionTestDb::addVote(*m_db, QStringLiteral("512"), QString(), QStringLiteral("branco"));
        ElectionTestDb::addVote(*m_db, QStringLiteral("999"), QStringLiteral("ENCERRADA"));
        ElectionTestDb::addVote(*m_db, QStringLiteral("1x2"), QStringLiteral("ENCERRADA"));

        std::shared_ptr<ICRUDVotacao> crud = TCRUDVotacao::New(&m_owner);
        if (form == QLatin1String("all")) {
            crud->Read();
        } else if (form == QLatin1String("ra")) {
            crud->Read(argument);
        } else if (form == QLatin1String("id")) {
            // The conversion to int is what selects the lookup by ID; a string argument would
            // search RA.
            crud->Read(argument.toInt());
        } else {
            crud->Read(argument, value);
        }
        QVERIFY(crud->GetDataSet() != nullptr);
        // The lists are compared in order, so the rows must also come back in the order they were
        // inserted.
        QCOMPARE(rasOf(crud->GetDataSet()), expected);
        QVERIFY(logText().isEmpty());
    }

    void readUnknownColumnRunsNothing()
    {
        ElectionTestDb::addVote(*m_db, QStringLiteral("123"), QStringLiteral("INICIADA"));
        std::shared_ptr<ICRUDVotacao> crud = TCRUDVotacao::New(&m_owner);
        // A good read first, so that there is a dataset and an SQL text to compare with after the
        // refused reads.
        crud->Read(1);
        TZQuery* dataSet = crud->GetDataSet();
        QVERIFY(dataSet != nullptr);
        const QString before = dataSet->SQLText();

        // A column name cannot be bound as a parameter the way a value can, so Read has to refuse
        // a name it does not know before any SQL is built from it.
        crud->Read(QStringLiteral("RA like '%' or 1=1; drop table votacao; --"), QStringLiteral("x"));
        crud->Read(QStringLiteral("NOME"), QStringLiteral("x"));
        crud->Read(QStringLiteral("ra"), QStringLiteral("1")); // names are matched exactly

        // The shared query still holds the earlier read, untouched, and the table is there.
        QCOMPARE(crud->GetDataSet(), dataSet);
        QCOMPARE(dataSet->SQLText(), before);
        QVERIFY(dataSet->Active());
        QCOMPARE(rasOf(dataSet), QStringList { "123" });
        QCOMPARE(m_db->value(QStringLiteral("select count(*) from votacao")), QStringLiteral("1"));
        const QString log = logText();
        // One entry for each of the three refused names, and none for the good read.
        QCOMPARE(log.count(QStringLiteral("[ Read ] [ -> A coluna")), 3);
        QVERIFY(log.contains(QStringLiteral("\"NOME\" não existe na tabela votacao")));
    }

    void deleteRows()
    {
        const int first = ElectionTestDb::addVote(*m_db, QStringLiteral("123"), QStringLiteral("INICIADA"));
        const int second = ElectionTestDb::addVote(*m_db, QStringLiteral("456"), QStringLiteral("ENCERRADA"));
        std::shared_ptr<ICRUDVotacao> crud = TCRUDVotacao::New(&m_owner);
        ModalAnswerer answerer;

        // Confirmation answered No, then closed without an answer: nothing is deleted.
        answerer.press(QMessageBox::No).closeWindow();
        // The box blocks the call until it is answered, so the answers are armed beforehand and
        // used in order: No for the first call, the close box for the second.
        crud->Delete(first, true);
        crud->Delete(first, true);
        QCOMPARE(ElectionTestDb::voteIds(*m_db), QStringLiteral("1,2"));
        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(answerer.seen().at(0).text, QStringLiteral("Excluir registro selecionado?"));

        // An unknown ID runs, changes nothing and reports nothing.
        crud->Delete(77, false);
        QCOMPARE(ElectionTestDb::voteIds(*m_db), QStringLiteral("1,2"));
        QCOMPARE(crud->LastFailure(), QString());

        answerer.press(QMessageBox::Yes);
        crud->Delete(first, true);
        QCOMPARE(ElectionTestDb::voteIds(*m_db), QString::number(second));
        // With false no confirmation is asked. No answer is armed either, so a box opened here
        // would show up in unexpected().
        crud->Delete(second, false);
        QCOMPARE(ElectionTestDb::voteIds(*m_db), QString());

        // Three boxes in all: No, closed and Yes. The two calls with false added none.
        QCOMPARE(answerer.seen().size(), 3);
        QVERIFY(answerer.unexpected().isEmpty());
        QVERIFY(logText().isEmpty());
    }

    void getLastId()
    {
        std::shared_ptr<ICRUDVotacao> crud = TCRUDVotacao::New(&m_owner);
        // Empty table: no number to give, and the log says so.
        QCOMPARE(crud->GetLastID(), QString());
        QVERIFY2(logText().contains(QStringLiteral("[ GetLastID ] [ -> \"\" não é um valor inteiro válido <- ]")),
                 qPrintable(logText()));

        // SQLite scans the table by its integer key, so the row with 7 comes first although 41 was
        // inserted before it. The result is 7 + 1 = 8; the highest ID would have given 42.
        QVERIFY(m_db->exec(QStringLiteral("insert into votacao (ID, RA) values (41, 'a'), (7, 'b')")));
        // The first row the database returns, not the highest ID.
        QCOMPARE(crud->GetLastID(), QStringLiteral("8"));
        QVERIFY(crud->GetDataSet() != nullptr);
        QCOMPARE(crud->GetDataSet()->SQLText().trimmed(), QStringLiteral("select * from votacao"));
    }

    void isEmpty()
    {
        std::shared_ptr<ICRUDVotacao> crud = TCRUDVotacao::New(&m_owner);
        QVERIFY(crud->IsEmpty());
        QVERIFY(crud->IsEmptyDirect());
        ElectionTestDb::addVote(*m_db, QStringLiteral("123"), QStringLiteral("INICIADA"));
        // Asked again on the same object, so an answer remembered from the empty table would be
        // caught.
        QVERIFY(!crud->IsEmpty());
        QVERIFY(!crud->IsEmptyDirect());
        QVERIFY(logText().isEmpty());
    }

    void isEmptyAfterFailedRead()
    {
        std::shared_ptr<ICRUDVotacao> crud = TCRUDVotacao::New(&m_owner);
        // This read succeeds with no rows, so the dataset left behind would still say "empty" once
        // the table is gone.
        QVERIFY(crud->IsEmpty());
        QVERIFY(crud->GetDataSet() != nullptr);
        // A read that fails after earlier ones does not answer from the stale dataset.
        QVERIFY2(m_db->exec(QStringLiteral("drop table votacao")), qPrintable(m_db->lastError()));
        QVERIFY_THROWS_EXCEPTION(Exception, crud->IsEmpty());
        QVERIFY(logText().contains(QStringLiteral("[ Read ] [ -> Problemas ao acessar a tabela")));
    }

    // In these cases closed needs exactly one ENCERRADA row, and open exactly one INICIADA row
    // with no ENCERRADA. Repeated markers therefore make both answers false, and the comparison is
    // case-sensitive.
    void stateQuestions_data()
    {
        QTest::addColumn<QStringList>("situations");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("open");

        QTest::newRow("no rows") << QStringList {} << true << false << false;
        QTest::newRow("votes only") << QStringList { "", "" } << false << false << false;
        QTest::newRow("started") << QStringList { "INICIADA", "" } << false << false << true;
        QTest::newRow("started and closed") << QStringList { "INICIADA", "", "ENCERRADA" } << false << true << false;
        QTest::newRow("closed without start") << QStringList { "ENCERRADA" } << false << true << false;
        // The single INICIADA does not count as open here, because closing rows exist, and two of
        // them are not accepted as closed.
        QTest::newRow("two closed") << QStringList { "INICIADA", "ENCERRADA", "ENCERRADA" } << false << false << false;
        QTest::newRow("two started") << QStringList { "INICIADA", "INICIADA" } << false << false << false;
        QTest::newRow("lower case") << QStringList { "iniciada" } << false << false << false;
    }

    void stateQuestions()
    {
        QFETCH(QStringList, situations);
        QFETCH(bool, empty);
        QFETCH(bool, closed);
        QFETCH(bool, open);

        for (const QString& situation : situations) {
            // The same RA is used throughout, since only SITUACAO and the number of rows matter to
            // the questions.
            QVERIFY(ElectionTestDb::addVote(*m_db, QStringLiteral("1"), situation) > 0);
        }
        std::shared_ptr<ICRUDVotacao> crud = TCRUDVotacao::New(&m_owner);
        QCOMPARE(crud->IsEmptyDirect(), empty);
        QCOMPARE(crud->IsClosed(), closed);
        QCOMPARE(crud->IsOpen(), open);
        // The answers leave no read lock behind: another connection can still write.
        QVERIFY2(m_db->exec(QStringLiteral("begin immediate; delete from votacao; commit")),
                 qPrintable(m_db->lastError()));
    }

    void stateQuestionsRaiseWithoutLogging_data()
    {
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<QString>("beginning");

        // The explicit QString gives the value exactly the type of its column, which Qt Test
        // checks when the row is built.
        QTest::newRow("no table") << "table" << QString(QStringLiteral("Problemas ao acessar a tabela") + QChar(13));
        QTest::newRow("no voting program settings")
            << "settings"
            << QString(QStringLiteral("Problema na conexão com banco de dados.") + QChar(13) + QChar(13)
                       + QStringLiteral("Sem conexão com o banco de dados"));
    }

    void stateQuestionsRaiseWithoutLogging()
    {
        QFETCH(QString, breakage);
        QFETCH(QString, beginning);

        if (breakage == QLatin1String("table")) {
            QVERIFY(m_db->exec(QStringLiteral("drop table votacao")));
        } else {
            // The file is looked up in the current folder, the test's own. The database itself
            // stays intact: its absence alone makes the questions raise a connection failure.
            QVERIFY(QFile::remove(QStringLiteral("config/Tulm.config")));
        }
        std::shared_ptr<ICRUDVotacao> crud = TCRUDVotacao::New(&m_owner);
        const std::vector<std::pair<const char*, std::function<bool()>>> questions {
            { "IsEmptyDirect", [&] { return crud->IsEmptyDirect(); } },
            { "IsClosed", [&] { return crud->IsClosed(); } },
            { "IsOpen", [&] { return crud->IsOpen(); } },
        };
        // The questions run one after another on the same object, so a failure in one must not
        // change how the next one fails. QFAIL(name) tells which of them gave an answer.
        for (const auto& [name, question] : questions) {
            try {
                question();
                QFAIL(name);
            } catch (const Exception& failure) {
                QVERIFY2(failure.message().startsWith(beginning), qPrintable(failure.message()));
            }
        }
        QVERIFY(logText().isEmpty());
    }

    void recordOperationsLogAndReturn_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("logName");

        for (const char* name :
             { "Insert", "Read", "Read RA", "Read ID", "Read column", "Update", "Delete", "GetLastID" }) {
            // The first word is the name used in the log: "Read RA", "Read ID" and "Read column"
            // all become "Read".
            QTest::newRow(name) << name << QString::fromLatin1(name).section(QLatin1Char(' '), 0, 0);
        }
    }

    void recordOperationsLogAndReturn()
    {
        QFETCH(QString, operation);
        QFETCH(QString, logName);

        QVERIFY(m_db->exec(QStringLiteral("drop table votacao")));
        // Without a current record Insert and Update would stop at "Nenhum registro de votação"
        // and never reach the dropped table.
        TCRUDVotacao::SetCurrentVotacao(record(QStringLiteral("123"), QStringLiteral("INICIADA")));
        std::shared_ptr<ICRUDVotacao> crud = TCRUDVotacao::New(&m_owner);
        ModalAnswerer answerer;
        try {
            if (operation == QLatin1String("Insert")) {
                crud->Insert();
            } else if (operation == QLatin1String("Read")) {
                crud->Read();
            } else if (operation == QLatin1String("Read RA")) {
                crud->Read(QStringLiteral("12"));
            } else if (operation == QLatin1String("Read ID")) {
                crud->Read(3);
            } else if (operation == QLatin1String("Read column")) {
                crud->Read(QStringLiteral("RA"), QStringLiteral("12"));
            } else if (operation == QLatin1String("Update")) {
                crud->Update(1);
            } else if (operation == QLatin1String("Delete")) {
                crud->Delete(1, false);
            } else {
                // Besides logging, a failed GetLastID gives back an empty string, as it does for
                // an empty table.
                QCOMPARE(crud->GetLastID(), QString());
            }
        } catch (const std::exception& failure) {
            QFAIL(failure.what());
        }
        QVERIFY2(crud->LastFailure().startsWith(QStringLiteral("Problemas ao acessar a tabela")),
                 qPrintable(crud->LastFailure()));
        const QString log = logText();
        // The pair is counted because the message contains bare carriage returns of its own. One
        // line end means the failure was logged once.
        QCOMPARE(log.count(QStringLiteral("\r\n")), 1);
        QVERIFY2(log.contains(QStringLiteral("[ ") + logName + QStringLiteral(" ] [ -> Problemas ao acessar a tabela")),
                 qPrintable(log));
        // Both lists are needed to show that no box appeared: one holds the boxes seen, the other
        // those closed without a fitting answer.
        QVERIFY(answerer.seen().isEmpty());
        QVERIFY(answerer.unexpected().isEmpty());
    }
};

// Supplies main with the application object that the message boxes of deleteRows need.
QTEST_MAIN(TestCRUDVotacao)
#include "TestCRUDVotacao.moc"

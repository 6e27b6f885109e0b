/*
 * Runs the inserts, reads, updates, deletes and counts of the votacao table. The owner, the record
 * to write and the last dataset are shared by the whole process, so one object's calls affect the
 * others. A record must be set before Insert or Update, and a read must succeed before GetDataSet
 * has something to give. Operations run through trapped log their failure and keep its text
 * instead of throwing, whereas the counting checks use the object's own query and throw.
 */
#include "db/CRUDVotacao.h"

#include "base/Exception.h"
#include "base/Integer.h"
#include "db/Rezuv13Query.h"
#include "db/VotingProgramData.h"
#include "support/Rezuv13FilesLogsUtils.h"
#include "support/Rezuv13MessageDialog.h"

#include <QPointer>
#include <QStringList>

namespace {
    // Shared by every TCRUDVotacao of the process.
    QPointer<QObject> g_owner;
    // Stays set after a write, so a second Insert without a new record writes the same values
    // again.
    std::optional<TVotacao> g_currentVotacao;
    // A QPointer, so it turns null by itself when the dataset is destroyed instead of dangling.
    QPointer<TZQuery> g_lastDataSet;

    const QString DateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

    IQuery& sharedQuery()
    {
        return *TQuery::New(g_owner.data());
    }

    // The record Insert and Update write; a row of nulls is never written in its place.
    const TVotacao& currentRecord()
    {
        if (!g_currentVotacao) {
            throw Exception(QStringLiteral("Nenhum registro de votação foi informado para gravar."));
        }
        return *g_currentVotacao;
    }

    // Insert and Update share this, so both statements must keep these four parameter names. The
    // ID is not bound here; Update adds it.
    void bindRecord(IQuery& query, const TVotacao& record)
    {
        query.ParamString(QStringLiteral("DATA_HORA"), record.DataHora.toString(DateTimeFormat))
            .ParamString(QStringLiteral("RA"), record.RA)
            .ParamString(QStringLiteral("VOTO"), record.Voto)
            .ParamString(QStringLiteral("SITUACAO"), record.Situacao);
    }

    // The column goes into the statement text, so only the table's own columns pass.
    bool isVotacaoColumn(const QString& column)
    {
        static const QStringList columns { VotingProgram::ColumnId, VotingProgram::ColumnDateTime,
                                           VotingProgram::ColumnRa, VotingProgram::ColumnVote,
                                           VotingProgram::ColumnSituation };
        return columns.contains(column, Qt::CaseSensitive);
    }

    // Builds a LIKE pattern that matches the value anywhere: "12" becomes "%12%". Percent signs
    // and underscores inside the value keep their wildcard meaning, and an empty value gives "%%",
    // which matches any text that is not null.
    QString containing(const QString& value)
    {
        return QLatin1Char('%') + value + QLatin1Char('%');
    }
} // namespace

std::shared_ptr<ICRUDVotacao> TCRUDVotacao::New(QObject* owner)
{
    // Replaces the owner for objects created earlier as well, since their shared queries read the
    // same pointer.
    g_owner = owner;
    return std::make_shared<TCRUDVotacao>();
}

void TCRUDVotacao::SetCurrentVotacao(const TVotacao& record)
{
    g_currentVotacao = record;
}

void TCRUDVotacao::ClearCurrentVotacao()
{
    g_currentVotacao.reset();
}

std::optional<TVotacao> TCRUDVotacao::CurrentVotacao()
{
    return g_currentVotacao;
}

// This query serves only the counting checks, so they leave the shared last dataset alone.
TCRUDVotacao::TCRUDVotacao()
    : m_query(std::make_unique<TQuery>())
{
}

TCRUDVotacao::~TCRUDVotacao() = default;

// Runs work and turns a std::exception into a log entry under logName, a stored text and a false
// result. The stored text is cleared first, so it describes only the latest trapped call.
bool TCRUDVotacao::trapped(const QString& logName, const std::function<void()>& work)
{
    try {
        m_lastFailure.clear();
        work();
        return true;
    } catch (const std::exception& failure) {
        m_lastFailure = exceptionMessage(failure);
        TFilesLogsUtils::New()->WriteLog(logName, m_lastFailure);
        return false;
    }
}

ICRUDVotacao& TCRUDVotacao::Insert()
{
    trapped(QStringLiteral("Insert"), [] {
        const TVotacao& record = currentRecord();
        IQuery& query = sharedQuery().SQL(QStringLiteral(
            "insert into votacao (DATA_HORA, RA, VOTO, SITUACAO) values (:DATA_HORA, :RA, :VOTO, :SITUACAO)"));
        bindRecord(query, record);
        query.ExecSQL();
    });
    return *this;
}

// The common path of the Read overloads: setUp gives the statement and its parameters, then the
// query is opened. setUp runs inside the trap, so a refusal it throws is logged like a database
// error. It also runs before this method returns, which is why the overloads may capture their
// arguments by reference.
ICRUDVotacao& TCRUDVotacao::readWith(const std::function<void(IQuery&)>& setUp)
{
    m_lastReadSucceeded = trapped(QStringLiteral("Read"), [&setUp] {
        IQuery& query = sharedQuery();
        setUp(query);
        query.Open();
        // Reached only when Open did not throw; a failed read leaves the earlier pointer as it
        // was.
        g_lastDataSet = query.DataSet();
    });
    return *this;
}

ICRUDVotacao& TCRUDVotacao::Read()
{
    return readWith([](IQuery& query) { query.SQL(QStringLiteral("select * from votacao")); });
}

ICRUDVotacao& TCRUDVotacao::Read(const QString& ra)
{
    return readWith([&ra](IQuery& query) {
        query.SQL(QStringLiteral("select * from votacao where RA like :RA"))
            .ParamString(QStringLiteral("RA"), containing(ra));
    });
}

ICRUDVotacao& TCRUDVotacao::Read(int id)
{
    return readWith([id](IQuery& query) {
        query.SQL(QStringLiteral("select * from votacao where ID = :id"))
            .ParamString(QStringLiteral("ID"), QString::number(id));
    });
}

ICRUDVotacao& TCRUDVotacao::Read(const QString& column, const QString& value)
{
    return readWith([&column, &value](IQuery& query) {
        // Checked before the name is joined to the statement, because a column name cannot be
        // bound as a parameter. Upper and lower case must match.
        if (!isVotacaoColumn(column)) {
            throw Exception(QStringLiteral("A coluna \"%1\" não existe na tabela votacao.").arg(column));
        }
        // The column names the parameter too: for RA and "12" the statement ends in "where RA like
        // :RA", bound to "%12%".
        query.SQL(QStringLiteral("select * from votacao where ") + column + QStringLiteral(" like :") + column)
            .ParamString(column, containing(value));
    });
}

ICRUDVotacao& TCRUDVotacao::Update(int id)
{
    trapped(QStringLiteral("Update"), [id] {
        const TVotacao& record = currentRecord();
        IQuery& query
            = sharedQuery().SQL(QStringLiteral("update votacao set DATA_HORA = :DATA_HORA, RA = :RA, VOTO = :VOTO, "
                                               "SITUACAO = :SITUACAO where ID = :ID"));
        bindRecord(query, record);
        query.ParamInteger(QStringLiteral("ID"), id).ExecSQL();
    });
    return *this;
}

ICRUDVotacao& TCRUDVotacao::Delete(int id, bool confirm)
{
    trapped(QStringLiteral("Delete"), [id, confirm] {
        // The question is asked only when confirm is true. Any answer but Yes ends the work
        // normally, so a refusal is neither logged nor kept as a failure.
        if (confirm
            && TMessageDialog::New()->Question(QStringLiteral("Excluir registro selecionado?")) != ModalResult::Yes) {
            return;
        }
        sharedQuery()
            .SQL(QStringLiteral("delete from votacao where ID = :ID"))
            .ParamInteger(QStringLiteral("ID"), id)
            .ExecSQL();
    });
    return *this;
}

QString TCRUDVotacao::GetLastID()
{
    // Stays empty when the read fails or the ID is not a whole number, so callers must allow for
    // empty text.
    QString result;
    trapped(QStringLiteral("GetLastID"), [&result] {
        IQuery& query = sharedQuery().SQL(QStringLiteral("select * from votacao")).Open();
        // This read also replaces the dataset that GetDataSet returns.
        g_lastDataSet = query.DataSet();
        const QString text = query.DataSet()->FieldByName(VotingProgram::ColumnId).AsString();
        result = QString::number(Integer::toLongLong(text) + 1);
    });
    return result;
}

bool TCRUDVotacao::IsEmpty()
{
    Read();
    // A failed read leaves no dataset, or one that no longer holds this table: no answer to give.
    if (!m_lastReadSucceeded) {
        throw Exception(m_lastFailure);
    }
    // A dataset already destroyed counts as empty.
    return !g_lastDataSet || g_lastDataSet->IsEmpty();
}

TZQuery* TCRUDVotacao::GetDataSet()
{
    // Null before the first successful read and after the dataset was destroyed. The caller only
    // borrows the pointer.
    TZQuery* dataSet = nullptr;
    trapped(QStringLiteral("GetDataSet"), [&dataSet] { dataSet = g_lastDataSet.data(); });
    return dataSet;
}

// Opens the statement on the object's own query and returns its row count. Failures are thrown on
// as Exception, so a database error cannot be mistaken for zero rows.
int TCRUDVotacao::countRows(const QString& statement, bool withKind)
{
    try {
        if (withKind) {
            m_query->SQLWithKind(statement, 0);
        } else {
            m_query->SQL(statement);
        }
        m_query->Open();
        const int rows = m_query->RecordCount();
        // The answer is all that is wanted: release the statement and its read lock now.
        m_query->Close();
        return rows;
    } catch (const std::exception& failure) {
        throw Exception(exceptionMessage(failure));
    }
}

bool TCRUDVotacao::IsEmptyDirect()
{
    return countRows(QStringLiteral("select * from votacao"), false) == 0;
}

bool TCRUDVotacao::IsClosed()
{
    // Exactly one closing row is required: none gives false, and so do two.
    return countRows(QStringLiteral("select * from votacao where SITUACAO = \"ENCERRADA\""), false) == 1;
}

bool TCRUDVotacao::IsOpen()
{
    // Both counts use the same query one after the other, which works because countRows closes it
    // before returning.
    const int started = countRows(QStringLiteral("select * from votacao where SITUACAO = \"INICIADA\""), true);
    const int closed = countRows(QStringLiteral("select * from votacao where SITUACAO = \"ENCERRADA\""), true);
    // One INICIADA row alone means open; once an ENCERRADA row joins it the answer is false.
    return started == 1 && closed == 0;
}

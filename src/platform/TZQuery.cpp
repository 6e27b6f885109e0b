/*
 * Runs SQL text with named parameters on a connection and keeps the rows it reads in memory, so
 * that a cursor can move both ways over them. Changing the text closes the dataset and rebuilds
 * its parameters; Open and ExecSQL both go through prepareStatement, which connects if needed and
 * binds the values. Open reads just the first row, and later moves fetch more from m_statement as
 * they need them. Close drops the statement, rows and cursor but keeps the text and parameter
 * values, so the query can be opened again.
 */
#include "platform/TZQuery.h"

#include "base/Exception.h"
#include "base/Integer.h"
#include "platform/SqlParameters.h"
#include "platform/TZConnection.h"
#include "platform/ZDriver.h"

QString TZField::AsString() const
{
    return m_value.isNull() ? QString() : m_value.toString();
}

// Null reads as 0. Other values that are not stored as integers are parsed from their text, and
// text that does not parse throws.
int TZField::AsInteger() const
{
    if (m_value.isNull()) {
        return 0;
    }
    bool ok = false;
    int result = 0;
    switch (m_value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong: {
        const qlonglong wide = m_value.toLongLong();
        // Checked on the wide value before it is narrowed: 3000000000 does not fit an int and is
        // refused rather than wrapped.
        ok = wide >= std::numeric_limits<int>::min() && wide <= std::numeric_limits<int>::max();
        result = int(wide);
        break;
    }
    default: {
        const std::optional<qlonglong> parsed = Integer::parse(m_value.toString());
        ok = parsed.has_value();
        result = int(parsed.value_or(0));
        break;
    }
    }
    if (!ok) {
        throw Exception(QStringLiteral("O valor \"%1\" do campo \"%2\" não é um número inteiro válido.")
                            .arg(m_value.toString(), m_name));
    }
    return result;
}

TZQuery::TZQuery(QObject* owner)
    : QObject(owner)
{
}

TZQuery::~TZQuery()
{
    Close();
}

void TZQuery::SetConnection(TZConnection* connection)
{
    if (m_connection == connection) {
        return;
    }
    Close();
    // Without this, the former connection would still close this dataset when it disconnects.
    QObject::disconnect(m_disconnecting);
    m_connection = connection;
    if (connection) {
        // A dataset never outlives the session its statement runs on.
        // Direct: the dataset closes before its connection does, whichever thread closes it.
        m_disconnecting
            = connect(connection, &TZConnection::disconnecting, this, &TZQuery::Close, Qt::DirectConnection);
    }
}

QString TZQuery::SQLText() const
{
    return m_lines.join(QLatin1Char('\n'));
}

void TZQuery::SetSQLText(const QString& text)
{
    Close();
    m_lines = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    makeParams();
}

void TZQuery::AddSQLLine(const QString& line)
{
    Close();
    m_lines.append(line);
    makeParams();
}

void TZQuery::ClearSQLText()
{
    Close();
    m_lines.clear();
    makeParams();
}

// Makes one parameter for each distinct name in the text. The list is rebuilt, so a pointer or
// reference from FindParam or ParamByName must not be kept across a change of the text.
void TZQuery::makeParams()
{
    // The previous text's values are dropped with it: a parameter the new text's author did not
    // set binds NULL, never a value someone else left.
    const auto dialect = m_connection ? m_connection->Dialect() : Platform::SqlDialect::Sqlite;
    m_params.clear();
    for (const QString& name : Platform::distinctParameterNames(Platform::scanSqlParameters(SQLText(), dialect))) {
        m_params.append(TZParam(name));
    }
}

TZParam* TZQuery::FindParam(const QString& name)
{
    for (auto& param : m_params) {
        if (param.Name().compare(name, Qt::CaseInsensitive) == 0) {
            return &param;
        }
    }
    return nullptr;
}

TZParam& TZQuery::ParamByName(const QString& name)
{
    if (auto* param = FindParam(name)) {
        return *param;
    }
    throw Exception(QStringLiteral("Parâmetro \"%1\" não encontrado no texto SQL.").arg(name));
}

std::unique_ptr<Platform::ZStatement> TZQuery::prepareStatement()
{
    if (!m_connection) {
        throw Exception(QStringLiteral("A consulta não tem conexão com o banco de dados."));
    }
    m_connection->Connect();
    auto session = m_connection->Session();
    const QString sql = SQLText();
    // Scanned again with the open session's dialect, since makeParams may have run before there
    // was a connection.
    const auto uses = Platform::scanSqlParameters(sql, session->dialect());
    QList<QVariant> values;
    values.reserve(uses.size());
    // One value per use, in the order of the text: a name used twice has one TZParam but adds its
    // value twice. A name without a parameter binds NULL.
    for (const auto& use : uses) {
        const TZParam* param = FindParam(use.name);
        values.append(param ? param->Value() : QVariant());
    }
    auto statement = session->prepare(Platform::positionalSql(sql, uses));
    statement->bind(values);
    return statement;
}

void TZQuery::Open()
{
    Close();
    // Held in a local until it has executed, so a failure up to there leaves the dataset closed.
    auto statement = prepareStatement();
    if (!statement->returnsRows()) {
        throw Exception(QStringLiteral("A instrução SQL não retorna linhas; ela não pode ser aberta como consulta."));
    }
    statement->execute();
    m_fieldNames = statement->columnNames();
    m_statement = std::move(statement);
    m_open = true;
    try {
        // Reading one row now lets m_eof and IsEmpty be right without fetching the rest.
        fetchRow();
    } catch (...) {
        Close();
        throw;
    }
    m_current = 0;
    m_bof = true;
    m_eof = m_rows.isEmpty();
}

void TZQuery::ExecSQL()
{
    Close();
    auto statement = prepareStatement();
    statement->execute();
    if (statement->returnsRows()) {
        // Run it to the end, so that a statement with rows has done all its work; the rows are dropped.
        QList<QVariant> row;
        while (statement->fetch(row)) { }
    }
    // Read after the rows are drained, when the statement has finished its work.
    m_rowsAffected = statement->affectedRows();
}

// Also the slot for the connection's disconnecting signal, so the statement must be released here
// before the session goes. Closing twice does no harm.
void TZQuery::Close()
{
    m_statement.reset();
    m_open = false;
    m_fieldNames.clear();
    m_rows.clear();
    m_current = 0;
    m_bof = true;
    m_eof = true;
}

void TZQuery::SetActive(bool value)
{
    if (value) {
        Open();
    } else {
        Close();
    }
}

// Appends the next row to m_rows and returns false when there is none. A null m_statement means
// closed or already read to the end; in the second case the rows stay readable.
bool TZQuery::fetchRow()
{
    if (!m_statement) {
        return false;
    }
    QList<QVariant> row;
    if (!m_statement->fetch(row)) {
        // At the end: let the engine go, so SQLite's read lock is not held by an idle dataset.
        m_statement.reset();
        return false;
    }
    m_rows.append(std::move(row));
    return true;
}

void TZQuery::fetchAll()
{
    while (fetchRow()) { }
}

void TZQuery::First()
{
    m_current = 0;
    m_bof = true;
    m_eof = m_rows.isEmpty();
}

void TZQuery::Last()
{
    // The last row is known only once everything has been fetched.
    fetchAll();
    m_current = m_rows.isEmpty() ? 0 : m_rows.size() - 1;
    m_bof = m_rows.isEmpty();
    m_eof = true;
}

void TZQuery::Next()
{
    if (!m_open || m_eof) {
        return;
    }
    // Rows already in memory are used first. With one row read and the cursor on 0, 1 < 1 fails,
    // so fetchRow must bring row 1 before the cursor moves.
    if (m_current + 1 < m_rows.size() || fetchRow()) {
        ++m_current;
        m_bof = false;
    } else {
        // The cursor stays on the last row, so its fields can still be read at the end.
        m_eof = true;
    }
}

void TZQuery::Prior()
{
    if (!m_open || m_bof) {
        return;
    }
    if (m_current > 0) {
        --m_current;
        m_eof = false;
    } else {
        // Being on the first row is not enough after moving back to it: m_bof is set by one more
        // Prior.
        m_bof = true;
    }
}

// Reads all remaining rows into memory to count them, which can be slow for a large result; the
// cursor does not move.
int TZQuery::RecordCount()
{
    if (!m_open) {
        return 0;
    }
    fetchAll();
    return int(m_rows.size());
}

// Needs no fetch, because Open has already tried the first row. A closed dataset is empty too.
bool TZQuery::IsEmpty() const
{
    return m_rows.isEmpty();
}

TZField TZQuery::FieldByName(const QString& name) const
{
    if (!m_open) {
        throw Exception(QStringLiteral("A consulta está fechada; o campo \"%1\" não pode ser lido.").arg(name));
    }
    for (qsizetype i = 0; i < m_fieldNames.size(); ++i) {
        if (m_fieldNames.at(i).compare(name, Qt::CaseInsensitive) == 0) {
            // An open result without rows gives a null value instead of an error, which TZField
            // reads as 0 or empty text. When columns share a name, the first one is taken.
            const QVariant value = m_rows.isEmpty() ? QVariant() : m_rows.at(m_current).value(i);
            return TZField(m_fieldNames.at(i), value);
        }
    }
    throw Exception(QStringLiteral("Campo \"%1\" não encontrado.").arg(name));
}

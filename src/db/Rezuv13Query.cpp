/*
 * Keeps one process-wide query object and lets callers chain their calls on it: an SQL setter
 * binds a connection and replaces the text, parameters are filled in next, and Open or ExecSQL
 * runs the statement. Connection, text and parameters are therefore shared state, and a caller who
 * sets new text displaces the statement of the one before. Failures while setting up or running
 * are rethrown as Exception with a fixed heading above the cause.
 */
#include "db/Rezuv13Query.h"

#include "base/Exception.h"
#include "db/Rezuv13Connection.h"

QPointer<TQuery> TQuery::s_instance;

namespace {
    QString connectionProblem(const QString& cause)
    {
        return QStringLiteral("Problema na conexão com banco de dados.") + QChar(13) + QChar(13) + cause;
    }

    QString tableProblem(const QString& cause)
    {
        return QStringLiteral("Problemas ao acessar a tabela") + QChar(13) + cause;
    }
} // namespace

TQuery::TQuery(QObject* owner)
    : TZQuery(owner)
{
}

IQuery* TQuery::New(QObject* owner)
{
    // The QPointer turns null by itself when the owner deletes the object, so this test never
    // hands out a dangling pointer.
    if (!s_instance) {
        s_instance = new TQuery(owner);
    }
    return s_instance.data();
}

IQuery& TQuery::ClearSQL()
{
    Close();
    ClearSQLText();
    SetSQLText(QString());
    return *this;
}

void TQuery::setText(TZConnection* connection, const QString& text)
{
    SetConnection(connection);
    ClearSQLText();
    SetSQLText(text);
}

IQuery& TQuery::SQL(const QString& text)
{
    return SQLWithKind(text, 0);
}

IQuery& TQuery::SQLWithConnection(TZConnection* connection, const QString& text)
{
    try {
        setText(connection, text);
    } catch (const std::exception& e) {
        throw Exception(connectionProblem(exceptionMessage(e)));
    }
    return *this;
}

IQuery& TQuery::SQLWithKind(const QString& text, int kind)
{
    try {
        // Connecting happens inside the try as well, so a failed connect and a failed text change
        // carry the same heading.
        setText(TConnection::New()->Connect(kind), text);
    } catch (const std::exception& e) {
        throw Exception(connectionProblem(exceptionMessage(e)));
    }
    return *this;
}

IQuery& TQuery::ParamString(const QString& name, const QString& value)
{
    ParamByName(name).SetAsString(value);
    return *this;
}

IQuery& TQuery::ParamInteger(const QString& name, int value)
{
    ParamByName(name).SetAsInteger(value);
    return *this;
}

IQuery& TQuery::Open()
{
    try {
        // The qualified name reaches the base class; a plain Open() would call this override again
        // without end.
        TZQuery::Open();
    } catch (const std::exception& e) {
        throw Exception(tableProblem(exceptionMessage(e)));
    }
    return *this;
}

IQuery& TQuery::ExecSQL()
{
    try {
        TZQuery::ExecSQL();
    } catch (const std::exception& e) {
        throw Exception(tableProblem(exceptionMessage(e)));
    }
    return *this;
}

TZQuery* TQuery::DataSet()
{
    return this;
}

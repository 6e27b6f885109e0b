#pragma once

#include "platform/TZQuery.h"

#include <QPointer>
#include <QString>

class TZConnection;

// The chaining interface of the process-wide query object. It never owns the object: the
// object's owner component frees it.
class IQuery
{
public:
    virtual ~IQuery() = default;
    virtual IQuery& ClearSQL() = 0;
    // Connects the shared connection for SQLite (kind 0) and sets the SQL text.
    virtual IQuery& SQL(const QString& text) = 0;
    virtual IQuery& SQLWithConnection(TZConnection* connection, const QString& text) = 0;
    virtual IQuery& SQLWithKind(const QString& text, int kind) = 0;
    // Unguarded: an unknown parameter name throws the component layer's failure.
    virtual IQuery& ParamString(const QString& name, const QString& value) = 0;
    virtual IQuery& ParamInteger(const QString& name, int value) = 0;
    virtual IQuery& Open() = 0;
    virtual IQuery& ExecSQL() = 0;
    // The object itself, for reading fields and moving through the rows.
    virtual TZQuery* DataSet() = 0;
};

// The query dataset with the chaining interface. Failures throw Exception: connection trouble as
// "Problema na conexão com banco de dados.", CR, CR, the cause; a failing statement as
// "Problemas ao acessar a tabela", CR, the cause.
class TQuery final : public TZQuery, public IQuery
{
    Q_OBJECT
public:
    explicit TQuery(QObject* owner = nullptr);

    // The process-wide instance: the first New creates it owned by owner; later calls return it and
    // ignore their owner. Once its owner has freed it, the next New creates a new one.
    static IQuery* New(QObject* owner);

    IQuery& ClearSQL() override;
    IQuery& SQL(const QString& text) override;
    IQuery& SQLWithConnection(TZConnection* connection, const QString& text) override;
    IQuery& SQLWithKind(const QString& text, int kind) override;
    IQuery& ParamString(const QString& name, const QString& value) override;
    IQuery& ParamInteger(const QString& name, int value) override;
    IQuery& Open() override;
    IQuery& ExecSQL() override;
    TZQuery* DataSet() override;

private:
    void setText(TZConnection* connection, const QString& text);

    static QPointer<TQuery> s_instance;
};

#pragma once

#include <QString>
#include <memory>

class TZQuery;

// Runs SQL on a dataset that its caller creates, owns and hands in, over the connector's connection.
// Every helper works on the dataset of the most recent New; neither a helper nor its release closes
// or frees that dataset.
class IDataBaseMySQLQuery
{
public:
    virtual ~IDataBaseMySQLQuery() = default;
    virtual IDataBaseMySQLQuery& SetSQL(const QString& text) = 0;
    virtual IDataBaseMySQLQuery& SQL(const QString& text) = 0;
    // No guard: a parameter the SQL text does not have fails to the caller.
    virtual IDataBaseMySQLQuery& ParamString(const QString& name, const QString& value) = 0;
    // Any failure shows "Requer valor inteiro" and gives a null result: test it before chaining.
    virtual IDataBaseMySQLQuery* ParamInteger(const QString& name, int value) = 0;
    // 1 executes a statement without rows; 0 opens the result and moves to its last row;
    // other modes do nothing. A failure is logged and shown in the plain message box.
    virtual IDataBaseMySQLQuery& ExecuteOpen(int mode) = 0;
    // Closes the dataset and disconnects its connection.
    virtual void Close() = 0;
    virtual TZQuery* GetQuery() = 0;
};

class TDataBaseMySQLQuery final : public IDataBaseMySQLQuery
{
public:
    // The dataset becomes the current one; a connector is created (settings check included) and
    // the connection configured for kind becomes the dataset's connection.
    static std::shared_ptr<IDataBaseMySQLQuery> New(TZQuery* dataset, int kind);

    IDataBaseMySQLQuery& SetSQL(const QString& text) override;
    IDataBaseMySQLQuery& SQL(const QString& text) override;
    IDataBaseMySQLQuery& ParamString(const QString& name, const QString& value) override;
    IDataBaseMySQLQuery* ParamInteger(const QString& name, int value) override;
    IDataBaseMySQLQuery& ExecuteOpen(int mode) override;
    void Close() override;
    TZQuery* GetQuery() override;
};

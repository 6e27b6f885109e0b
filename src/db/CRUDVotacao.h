#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class IQuery;
class TQuery;
class TZQuery;

// One row of votacao as Insert and Update write it.
struct TVotacao
{
    QDateTime DataHora;
    QString RA;
    QString Voto;
    QString Situacao;
};

// The voting records of the table votacao.
//
// Record operations (Insert to GetLastID, and GetDataSet) run on the process-wide query object and
// trap their own failures: one log entry under their log name, nothing shown, and they return
// normally. The state questions IsEmptyDirect, IsClosed and IsOpen run on the object's own query
// and throw Exception with the failure's message instead, without logging.
//
// Owner, current record and last dataset are shared by every object of the process.
class ICRUDVotacao
{
public:
    virtual ~ICRUDVotacao() = default;

    // Writes the current record; without one nothing is written and "Insert" is logged.
    virtual ICRUDVotacao& Insert() = 0;
    virtual ICRUDVotacao& Read() = 0;
    // Rows whose RA contains the text ("%" and "_" keep their pattern meaning).
    virtual ICRUDVotacao& Read(const QString& ra) = 0;
    virtual ICRUDVotacao& Read(int id) = 0;
    // Rows whose column contains the value; the column is one of ID, DATA_HORA, RA, VOTO,
    // SITUACAO, and any other name runs nothing and logs "Read".
    virtual ICRUDVotacao& Read(const QString& column, const QString& value) = 0;
    // Writes the current record over the row; without one nothing is written and "Update" is logged.
    virtual ICRUDVotacao& Update(int id) = 0;
    // With confirm, asks first and deletes only on Yes.
    virtual ICRUDVotacao& Delete(int id, bool confirm) = 0;
    // The ID of the first row the database returns plus one, as text; the empty text when it
    // cannot be read (no row, no table, no connection).
    virtual QString GetLastID() = 0;
    // Reads the whole table and tells whether it has no rows. Throws Exception when that read
    // fails, rather than answering from no dataset or from a stale one.
    virtual bool IsEmpty() = 0;
    // The dataset of the last successful read, or null before any.
    virtual TZQuery* GetDataSet() = 0;
    virtual bool IsEmptyDirect() = 0;
    // True when exactly one row is "ENCERRADA".
    virtual bool IsClosed() = 0;
    // True when exactly one row is "INICIADA" and none is "ENCERRADA".
    virtual bool IsOpen() = 0;
    // The message of the failure that the last record operation of this object trapped and logged;
    // empty when it succeeded. Lets a caller avoid reporting success after a trapped failure.
    virtual QString LastFailure() const = 0;
};

class TCRUDVotacao final : public ICRUDVotacao
{
public:
    // Makes owner the owner that every record operation hands to the process-wide query object.
    static std::shared_ptr<ICRUDVotacao> New(QObject* owner);

    // The current record read by Insert and Update; none at start.
    static void SetCurrentVotacao(const TVotacao& record);
    static void ClearCurrentVotacao();
    static std::optional<TVotacao> CurrentVotacao();

    TCRUDVotacao();
    ~TCRUDVotacao() override;

    ICRUDVotacao& Insert() override;
    ICRUDVotacao& Read() override;
    ICRUDVotacao& Read(const QString& ra) override;
    ICRUDVotacao& Read(int id) override;
    ICRUDVotacao& Read(const QString& column, const QString& value) override;
    ICRUDVotacao& Update(int id) override;
    ICRUDVotacao& Delete(int id, bool confirm) override;
    QString GetLastID() override;
    bool IsEmpty() override;
    TZQuery* GetDataSet() override;
    bool IsEmptyDirect() override;
    bool IsClosed() override;
    bool IsOpen() override;
    QString LastFailure() const override { return m_lastFailure; }

private:
    // Runs work under the trap of the record operations; false after a logged failure.
    bool trapped(const QString& logName, const std::function<void()>& work);
    ICRUDVotacao& readWith(const std::function<void(IQuery&)>& setUp);
    int countRows(const QString& statement, bool withKind);

    std::unique_ptr<TQuery> m_query;
    bool m_lastReadSucceeded = false;
    QString m_lastFailure;
};

#pragma once

#include "platform/TZConnection.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace Platform {
    class ZStatement;
    class ZSession;
} // namespace Platform

// A named parameter of a TZQuery: ":NAME" in the SQL text. Unset parameters bind NULL.
class TZParam
{
public:
    explicit TZParam(const QString& name = QString())
        : m_name(name)
    {
    }

    QString Name() const { return m_name; }
    QVariant Value() const { return m_value; }
    bool IsNull() const { return m_value.isNull(); }
    void SetAsString(const QString& value) { m_value = QVariant(value); }
    void SetAsInteger(int value) { m_value = QVariant(value); }
    void SetValue(const QVariant& value) { m_value = value; }
    void Clear() { m_value = QVariant(); }

private:
    QString m_name;
    QVariant m_value;
};

// The value of one column in the row the dataset stands on. A dataset without rows gives null.
class TZField
{
public:
    TZField(const QString& name, const QVariant& value)
        : m_name(name)
        , m_value(value)
    {
    }

    QString FieldName() const { return m_name; }
    QVariant Value() const { return m_value; }
    bool IsNull() const { return m_value.isNull(); }
    // Null gives the empty text.
    QString AsString() const;
    // Null gives 0; a text that is no 32-bit integer throws Exception.
    int AsInteger() const;

private:
    QString m_name;
    QVariant m_value;
};

// The query dataset of the database layer. The SQL text is a list of lines; ":NAME" parameters
// (outside quoted text and comments, names compared without regard to case) are bound through
// the engine's prepared statements, never pasted into the text. Open reads rows as they are
// needed: only Last and RecordCount read through to the end. While rows are left unread, SQLite
// keeps a read lock on the file (in rollback-journal mode no other program can commit meanwhile);
// reading to the end or Close lets it go. Failures are thrown as Exception.
class TZQuery : public QObject
{
    Q_OBJECT
public:
    explicit TZQuery(QObject* owner = nullptr);
    ~TZQuery() override;

    TZConnection* Connection() const { return m_connection; }
    void SetConnection(TZConnection* connection);

    // The SQL text. Every change closes the dataset and makes the parameters anew, all unset.
    QStringList SQLLines() const { return m_lines; }
    QString SQLText() const;
    void SetSQLText(const QString& text);
    void AddSQLLine(const QString& line);
    void ClearSQLText();

    QList<TZParam>& Params() { return m_params; }
    // Throws Exception when the SQL text has no parameter of that name.
    TZParam& ParamByName(const QString& name);
    TZParam* FindParam(const QString& name);

    // Runs the SQL text as a query and stands on its first row. Connects the connection first
    // when it is not open.
    void Open();
    // Runs the SQL text as a statement without rows.
    void ExecSQL();
    void Close();
    bool Active() const { return m_open; }
    void SetActive(bool value);

    void First();
    void Last();
    void Next();
    void Prior();
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    // Reads through to the end to count; 0 when closed.
    int RecordCount();
    bool IsEmpty() const;
    // 1-based number of the current row, 0 without one.
    int RecNo() const { return m_rows.isEmpty() ? 0 : int(m_current) + 1; }

    QStringList FieldNames() const { return m_fieldNames; }
    // Throws Exception when closed or when there is no such column (compared without regard to case).
    TZField FieldByName(const QString& name) const;

    // Rows changed by the last ExecSQL.
    qint64 RowsAffected() const { return m_rowsAffected; }
    // Rows read from the engine since the last Open.
    qint64 FetchedRows() const { return m_rows.size(); }

private:
    void makeParams();
    std::unique_ptr<Platform::ZStatement> prepareStatement();
    bool fetchRow();
    void fetchAll();

    QPointer<TZConnection> m_connection;
    QMetaObject::Connection m_disconnecting;
    QStringList m_lines;
    QList<TZParam> m_params;

    std::unique_ptr<Platform::ZStatement> m_statement;
    bool m_open = false;
    QStringList m_fieldNames;
    QList<QList<QVariant>> m_rows;
    qsizetype m_current = 0;
    bool m_bof = true;
    bool m_eof = true;
    qint64 m_rowsAffected = 0;
};

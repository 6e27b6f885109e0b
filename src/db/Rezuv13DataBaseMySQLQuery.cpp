/*
 * Runs SQL through one dataset that all query objects of the process share. New registers the
 * caller's dataset and ties it to the connector's connection; SetSQL, the parameter methods and
 * ExecuteOpen then act on it in that order. A later New redirects the earlier objects too, since
 * none of them remembers its own dataset.
 */
#include "db/Rezuv13DataBaseMySQLQuery.h"

#include "base/Exception.h"
#include "db/Rezuv13DataBaseMySQLConnector.h"
#include "platform/TZConnection.h"
#include "platform/TZQuery.h"
#include "support/Rezuv13FilesLogsUtils.h"
#include "support/Rezuv13MessageDialog.h"
#include "support/rezuv13messageresourcesstr.h"

#include <QPointer>

namespace {
    // The dataset of the most recent New; its creator owns it.
    QPointer<TZQuery> s_dataset;

    // A dataset freed by its creator is never used through a dangling reference.
    TZQuery& currentDataset()
    {
        if (!s_dataset) {
            throw Exception(msgText(ms::Entry::ms_not_execute));
        }
        return *s_dataset;
    }
} // namespace

std::shared_ptr<IDataBaseMySQLQuery> TDataBaseMySQLQuery::New(TZQuery* dataset, int kind)
{
    s_dataset = dataset;
    // The connector shows its own connection failures and still returns the connection, so the
    // dataset may be given one that is not connected.
    TZConnection* connection = TDataBaseMySQLConnector::New()->GetConnectionByKind(kind);
    if (dataset) {
        dataset->SetConnection(connection);
    }
    return std::make_shared<TDataBaseMySQLQuery>();
}

IDataBaseMySQLQuery& TDataBaseMySQLQuery::SetSQL(const QString& text)
{
    TZQuery& dataset = currentDataset();
    // Lines are added to the existing text, so the previous statement has to be cleared first.
    dataset.ClearSQLText();
    dataset.AddSQLLine(text);
    return *this;
}

IDataBaseMySQLQuery& TDataBaseMySQLQuery::SQL(const QString& text)
{
    return SetSQL(text);
}

IDataBaseMySQLQuery& TDataBaseMySQLQuery::ParamString(const QString& name, const QString& value)
{
    currentDataset().ParamByName(name).SetAsString(value);
    return *this;
}

// Returns a pointer so that failure can be told by null: callers must test it before chaining. A
// missing dataset ends in the same box as a bad value.
IDataBaseMySQLQuery* TDataBaseMySQLQuery::ParamInteger(const QString& name, int value)
{
    try {
        currentDataset().ParamByName(name).SetAsInteger(value);
        return this;
    } catch (const std::exception&) {
        TMessageDialog::New()->Error(QStringLiteral("Requer valor inteiro"));
        return nullptr;
    }
}

IDataBaseMySQLQuery& TDataBaseMySQLQuery::ExecuteOpen(int mode)
{
    try {
        // Mode 1 runs a statement without opening a result, mode 0 opens one and leaves the cursor
        // on the last row, and other modes do nothing. A failure is logged and shown but not
        // passed on, so the normal return does not prove success.
        if (mode == 1) {
            currentDataset().ExecSQL();
        } else if (mode == 0) {
            TZQuery& dataset = currentDataset();
            dataset.Open();
            dataset.Last();
        }
    } catch (const std::exception& e) {
        const QString message = logForUser(QStringLiteral("Execute / Open"), exceptionMessage(e));
        TMessageDialog::New()->ShowText(msgText(ms::Entry::ms_not_connected) + QChar(13) + message);
    }
    return *this;
}

void TDataBaseMySQLQuery::Close()
{
    TZQuery& dataset = currentDataset();
    dataset.Close();
    if (TZConnection* connection = dataset.Connection()) {
        // This is the connector's process-wide connection, so other datasets using it are cut off
        // as well.
        connection->SetConnected(false);
    }
}

TZQuery* TDataBaseMySQLQuery::GetQuery()
{
    return s_dataset;
}

/*
 * Configures and connects the one connection object that all TConnection objects share; they hold
 * no state of their own. Connect first fetches the MariaDB record, from the file or from the
 * running action's earlier read, and shows any trouble with it. It then sets the values for the
 * requested kind and connects last, once they are all in place. ConnectWith does the same from its
 * arguments and reads no file. SaveConnection writes the record whose field order Connect relies
 * on, so the two must change together.
 */
#include "db/Rezuv13Connection.h"

#include "base/Exception.h"
#include "base/Integer.h"
#include "db/OneReadPerAction.h"
#include "db/ToolSettings.h"
#include "db/VotingProgramData.h"
#include "platform/PlatformConstants.h"
#include "platform/TZConnection.h"
#include "support/Rezuv13FilesTextUtils.h"
#include "support/Rezuv13MessageDialog.h"

#include <QDir>
#include <QFile>

namespace {
    constexpr QChar RecordSeparator = QLatin1Char('|');

    // Owned here, without a QObject owner, for the whole run.
    std::unique_ptr<TZConnection>& connectionHolder()
    {
        static std::unique_ptr<TZConnection> connection;
        return connection;
    }

    TZConnection* sharedConnection()
    {
        auto& connection = connectionHolder();
        if (!connection) {
            connection = std::make_unique<TZConnection>();
        }
        // The holder keeps ownership; callers get a plain pointer that stays the same for the
        // whole run.
        return connection.get();
    }

    QString noConnection(const QString& cause)
    {
        return QStringLiteral("Sem conexão com o banco de dados") + QChar(13) + cause;
    }

    // Turns a record that is too short into an exception instead of an invalid list access. An
    // empty record still splits into one empty field, so index 0 returns an empty text and index 1
    // throws "Índice de lista fora dos limites (1)". Only the upper bound is checked, so index
    // must not be negative.
    QString fieldAt(const QStringList& fields, int index)
    {
        if (index >= fields.size()) {
            throw Exception(QStringLiteral("Índice de lista fora dos limites (%1)").arg(index));
        }
        return fields.at(index);
    }

    struct RecordRead
    {
        QString text;
        QString trouble; // what the reader would show; empty when nothing
        bool fresh; // read now, not answered from the action's earlier read
    };

    // Within an action the file is read once and its later reads answer from that read.
    RecordRead readConnectionRecord()
    {
        OneReadPerAction::Reads* action = OneReadPerAction::Current();
        if (action && action->connectionRecord) {
            // Marked as not fresh, so that ReadConnectionRecord does not show the same trouble a
            // second time within the action.
            return { action->connectionRecord->first, action->connectionRecord->second, false };
        }
        RecordRead read { {}, {}, true };
        read.text = std::static_pointer_cast<TFilesTextUtils>(TFilesTextUtils::New(VotingProgram::MariaDbConnectionFile))
                        ->ReadFileQuietly(0, true, true, RecordSeparator, read.trouble);
        // Stored even when the read had trouble, so a malformed file is not read again before the
        // action ends. Without a running action nothing is kept, and each call reads the file
        // anew.
        if (action) {
            action->connectionRecord.emplace(read.text, read.trouble);
        }
        return read;
    }
} // namespace

QString TConnection::ReadConnectionRecord()
{
    const RecordRead read = readConnectionRecord();
    if (read.fresh && !read.trouble.isEmpty()) {
        TMessageDialog::New()->ShowText(read.trouble);
    }
    return read.text;
}

std::shared_ptr<IConnection> TConnection::New()
{
    // Called for its side effect: after the first New, SharedConnection no longer returns null.
    sharedConnection();
    return std::make_shared<TConnection>();
}

TZConnection* TConnection::SharedConnection()
{
    // Looks only into the holder and creates nothing, unlike sharedConnection.
    return connectionHolder().get();
}

TZConnection* TConnection::Connect(int kind)
{
    TZConnection* connection = sharedConnection();
    const QString votingProgramSettings = QDir::currentPath() + QLatin1Char('/') + VotingProgram::SettingsFile;
    // Read for every kind, outside the guard.
    const QString mariaDb = ReadConnectionRecord();
    try {
        // The values are set one by one on the shared object, so a field that fails leaves the
        // earlier ones already changed. A kind other than 0 or 1 skips both branches and connects
        // with whatever the object already holds.
        if (kind == 1) {
            // Only the first record counts; a password holding "|" shifts the fields after it.
            const QStringList fields = mariaDb.split(RecordSeparator, Qt::KeepEmptyParts);
            connection->SetHostName(fieldAt(fields, 0));
            connection->SetDatabase(fieldAt(fields, 1));
            connection->SetUser(fieldAt(fields, 2));
            connection->SetPassword(fieldAt(fields, 3));
            connection->SetProtocol(QStringLiteral("mariadb"));
            // Index 4 is skipped: SaveConnection puts the label "MariaDB-10" there, and the
            // protocol above is a fixed text. Library and port follow at 5 and 6.
            connection->SetLibraryLocation(fieldAt(fields, 5));
            connection->SetPort(Integer::toInt(fieldAt(fields, 6)));
            connection->Properties().append(QStringLiteral("codepage=utf8mb4"));
        } else if (kind == 0) {
            // Three values from one parse.
            const OneReadPerAction oneRead;
            connection->SetDatabase(
                ToolSettings::ReadRequiring(votingProgramSettings, ToolSettings::Setting::DataBase));
            connection->SetProtocol(
                ToolSettings::ReadRequiring(votingProgramSettings, ToolSettings::Setting::Protocol));
            connection->SetLibraryLocation(
                ToolSettings::ReadRequiring(votingProgramSettings, ToolSettings::Setting::LibPath));
            connection->Properties().append(QStringLiteral("foreign_keys=TRUE"));
            connection->Properties().append(QStringLiteral("codepage=UTF8"));
        }
        connection->SetConnected(true);
    } catch (const std::exception& e) {
        // Reading the settings, picking the fields and connecting all end in this one text, with
        // the actual cause after the CR.
        throw Exception(noConnection(exceptionMessage(e)));
    }
    return connection;
}

void TConnection::SaveConnection(const QString& host, const QString& database, const QString& user,
                                 const QString& password)
{
    // The result is ignored, so a settings file that does not exist is no error here.
    QFile::remove(ToolSettings::FilePath());
    // Gives seven fields in the order Connect reads them: host 0, database 1, user 2, password 3,
    // label 4, library 5, port 6. The port is always written as 3306.
    const QString record = QStringList { host, database, user, password }.join(RecordSeparator)
        + QStringLiteral("|MariaDB-10|") + Platform::MariaDbLibrary + QStringLiteral("|3306");
    TFilesTextUtils::New(VotingProgram::MariaDbConnectionFile)->AddRecord(record, true, RecordSeparator);
    // The record holds a password under a key anyone can read in the program: the file is for its owner only.
    QFile::setPermissions(VotingProgram::MariaDbConnectionFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TZConnection* TConnection::ConnectWith(const QString& host, const QString& database, const QString& user,
                                       const QString& password, const QString& protocol, const QString& libraryLocation,
                                       int port)
{
    TZConnection* connection = sharedConnection();
    try {
        connection->SetHostName(host);
        connection->SetDatabase(database);
        connection->SetUser(user);
        connection->SetPassword(password);
        connection->SetProtocol(protocol);
        connection->SetLibraryLocation(libraryLocation);
        connection->SetPort(port);
        connection->Properties().append(QStringLiteral("codepage=utf8mb4"));
        connection->SetConnected(true);
    } catch (const std::exception& e) {
        throw Exception(noConnection(exceptionMessage(e)));
    }
    return connection;
}

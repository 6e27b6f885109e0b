/*
 * Opens an existing SQLite file as a database session and runs SQL statements on it through the
 * ZSession and ZStatement interfaces. openSqliteSession sets the connection up in a fixed order:
 * open, allow double-quoted texts, read the schema, then apply the foreign_keys property. The
 * session owns the connection, and each statement holds the session by shared pointer, so the
 * connection stays open while a statement is left. A caller prepares, binds, executes and then
 * fetches; a statement that returns rows does its work in fetch, not in execute.
 */
#include "base/Exception.h"
#include "platform/SqliteConnection.h"
#include "platform/ZDriver.h"

#include <QFileInfo>

namespace Platform {
    namespace {
        // openSqliteSession passes no message, which leaves just the lead that the connection puts
        // before later engine messages; bind passes its own text, so both kinds of failure read
        // alike.
        QString statementFailure(const QString& engineMessage)
        {
            return QStringLiteral("Falha ao executar a instrução SQL: %1").arg(engineMessage);
        }

        // Case and outer spaces do not matter: " ON " is true. Any text outside the four listed is
        // false, so a foreign_keys value of "enabled" switches the keys off instead of being
        // refused.
        bool isTrue(const QString& value)
        {
            const QString v = value.trimmed().toLower();
            return v == QLatin1String("true") || v == QLatin1String("on") || v == QLatin1String("yes")
                || v == QLatin1String("1");
        }

        // Must be owned by a shared_ptr, as openSqliteSession creates it: prepare calls
        // shared_from_this, which throws std::bad_weak_ptr on an object without such an owner.
        class SqliteSession final : public ZSession, public std::enable_shared_from_this<SqliteSession>
        {
        public:
            explicit SqliteSession(std::unique_ptr<SqliteConnection> connection)
                : connection(std::move(connection))
            {
            }

            std::unique_ptr<ZStatement> prepare(const QString& sql) override;
            // Only tells whether there is a handle; no SQL runs, so a file that became unreadable
            // is not noticed here.
            bool ping() override { return connection->handle() != nullptr; }
            SqlDialect dialect() const override { return SqlDialect::Sqlite; }
            void* nativeHandle() const override { return connection->handle(); }

            const std::unique_ptr<SqliteConnection> connection;
        };

        class SqliteStatement final : public ZStatement
        {
        public:
            // The connection is reached through m_session because the move has emptied the session
            // parameter. This relies on m_session being declared, and so initialized, before
            // m_statement.
            SqliteStatement(std::shared_ptr<SqliteSession> session, const QString& sql)
                : m_session(std::move(session))
                , m_statement(*m_session->connection, sql)
            {
            }

            int parameterCount() const override { return m_statement.parameterCount(); }
            void bind(const QList<QVariant>& values) override;
            bool returnsRows() const override { return m_statement.columnCount() > 0; }
            void execute() override;
            QStringList columnNames() const override { return m_statement.columnNames(); }
            bool fetch(QList<QVariant>& row) override;
            qint64 affectedRows() const override { return m_affected; }

        private:
            // Declared first: the statement is finalized before the session may close.
            std::shared_ptr<SqliteSession> m_session;
            SqliteConnection::Statement m_statement;
            // Stays 0 until the statement has been stepped to its end, in execute or in fetch.
            qint64 m_affected = 0;
            // Set when the last step is over and not cleared again, so fetch keeps returning false
            // from then on.
            bool m_done = false;
        };

        std::unique_ptr<ZStatement> SqliteSession::prepare(const QString& sql)
        {
            return std::make_unique<SqliteStatement>(shared_from_this(), sql);
        }

        void SqliteStatement::bind(const QList<QVariant>& values)
        {
            // The count is checked before the first value is bound: 3 values for 2 markers throw
            // with the statement untouched, and too few values cannot leave a marker silently
            // NULL.
            if (values.size() != parameterCount()) {
                throw Exception(statementFailure(
                    QStringLiteral("a instrução tem %1 marcadores de parâmetro e %2 valores foram dados")
                        .arg(parameterCount())
                        .arg(values.size())));
            }
            for (int i = 0; i < values.size(); ++i) {
                // SQLite numbers its parameters from 1, the list from 0: values.at(0) goes to
                // parameter 1.
                m_statement.bind(i + 1, values.at(i));
            }
        }

        void SqliteStatement::execute()
        {
            if (returnsRows()) {
                // Rows are stepped as they are read.
                return;
            }
            // Stepping to the end is what makes the statement take effect; the change count is
            // read right after it, before another statement on this connection can alter it.
            while (m_statement.next()) { }
            m_done = true;
            m_affected = m_session->connection->changes();
        }

        bool SqliteStatement::fetch(QList<QVariant>& row)
        {
            row.clear();
            // Stepping a finished SQLite statement again would start it over, so a fetch after the
            // end must stop here. The row has already been cleared and holds no values of the
            // previous one.
            if (m_done) {
                return false;
            }
            if (!m_statement.next()) {
                m_done = true;
                m_affected = m_session->connection->changes();
                return false;
            }
            const int count = m_statement.columnCount();
            row.reserve(count);
            for (int i = 0; i < count; ++i) {
                row.append(m_statement.value(i));
            }
            return true;
        }
    } // namespace

    std::shared_ptr<ZSession> openSqliteSession(const ZConnectSettings& settings)
    {
        auto api = SqliteApi::load(settings.libraryLocation);
        const QString& path = settings.database;
        if (path.isEmpty()) {
            throw Exception(QStringLiteral("Nenhum arquivo de banco de dados SQLite foi informado."));
        }
        // Never SQLITE_OPEN_CREATE: an empty new file would hide a wrong path from the user.
        std::unique_ptr<SqliteConnection> connection;
        try {
            connection = std::make_unique<SqliteConnection>(api, path, SQLITE_OPEN_READWRITE);
        } catch (const SqliteConnection::Failure& failure) {
            // SQLite's own text for a missing file is a general one about not being able to open
            // it, so the file's existence is checked to give the user the real cause.
            if (!QFileInfo::exists(path)) {
                throw Exception(QStringLiteral("O arquivo de banco de dados %1 não foi encontrado (%2).")
                                    .arg(path, failure.engineMessage));
            }
            throw Exception(
                QStringLiteral("Não foi possível abrir o banco de dados %1: %2").arg(path, failure.engineMessage));
        }
        sqlite3* db = connection->handle();
        // The tool's statements compare with double-quoted texts ("NAO"); some SQLite builds refuse
        // them unless this is switched on for the connection.
        // A library older than the option (3.29) rejects it and always accepts them.
        int dml = 1;
        int ddl = 1;
        // Refuses only when the library knows the option yet reports a value other than 1 back.
        // When the call itself fails, that half of the condition is false and the connection goes
        // on.
        if ((api->sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 1, &dml) == SQLITE_OK && dml != 1)
            || (api->sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 1, &ddl) == SQLITE_OK && ddl != 1)) {
            throw Exception(
                QStringLiteral("A biblioteca SQLite %1 não aceita textos entre aspas duplas.").arg(api->path));
        }
        // Reading the schema now makes a file that is not a database fail at connect, by its name.
        connection->setFailureLead(QStringLiteral("Não foi possível abrir o banco de dados %1: ").arg(path));
        connection->probe();

        // Tells a property that is absent from one that is set to something false: without it, the
        // connection keeps the library's own default for foreign keys.
        bool found = false;
        const QString foreignKeys = propertyValue(settings.properties, QStringLiteral("foreign_keys"), &found);
        if (found) {
            const bool on = isTrue(foreignKeys);
            connection->setFailureLead(
                QStringLiteral("Não foi possível ajustar as chaves estrangeiras do banco de dados %1: ").arg(path));
            connection->exec(on ? QStringLiteral("PRAGMA foreign_keys = ON") : QStringLiteral("PRAGMA foreign_keys = OFF"));
            if (connection->text(QStringLiteral("PRAGMA foreign_keys")) != (on ? QLatin1String("1") : QLatin1String("0"))) {
                throw Exception(
                    QStringLiteral("A biblioteca SQLite %1 não aplica chaves estrangeiras.").arg(api->path));
            }
        }
        // "codepage=UTF8" and "AutoEncodeStrings=ON" need nothing: SQLite text is UTF-8 and so is ours.
        connection->setFailureLead(statementFailure({}));
        // From here the session owns the connection. An exception thrown earlier closes it through
        // the unique_ptr.
        return std::make_shared<SqliteSession>(std::move(connection));
    }
} // namespace Platform

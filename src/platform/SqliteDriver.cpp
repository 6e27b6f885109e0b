#include "base/Exception.h"
#include "platform/SqliteApi.h"
#include "platform/SqlitePacedVfs.h"
#include "platform/ZDriver.h"

#include <QFile>
#include <QFileInfo>

namespace Platform {
    namespace {
        QString statementFailure(const QString& engineMessage)
        {
            return QStringLiteral("Falha ao executar a instrução SQL: %1").arg(engineMessage);
        }

        bool isTrue(const QString& value)
        {
            const QString v = value.trimmed().toLower();
            return v == QLatin1String("true") || v == QLatin1String("on") || v == QLatin1String("yes")
                || v == QLatin1String("1");
        }

        class SqliteSession;

        class SqliteStatement final : public ZStatement
        {
        public:
            SqliteStatement(std::shared_ptr<SqliteSession> session, sqlite3_stmt* stmt);
            ~SqliteStatement() override;

            int parameterCount() const override;
            void bind(const QList<QVariant>& values) override;
            bool returnsRows() const override;
            void execute() override;
            QStringList columnNames() const override;
            bool fetch(QList<QVariant>& row) override;
            qint64 affectedRows() const override { return m_affected; }

        private:
            int step();
            [[noreturn]] void fail() const;

            std::shared_ptr<SqliteSession> m_session;
            const SqliteApi& m_api;
            sqlite3_stmt* m_stmt;
            qint64 m_affected = 0;
            bool m_done = false;
        };

        class SqliteSession final : public ZSession, public std::enable_shared_from_this<SqliteSession>
        {
        public:
            SqliteSession(std::shared_ptr<const SqliteApi> api, sqlite3* db)
                : api(std::move(api))
                , db(db)
            {
            }
            ~SqliteSession() override { api->sqlite3_close_v2(db); }

            std::unique_ptr<ZStatement> prepare(const QString& sql) override
            {
                const QByteArray text = sql.toUtf8();
                sqlite3_stmt* stmt = nullptr;
                const char* tail = nullptr;
                if (api->sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, &tail) != SQLITE_OK) {
                    throw Exception(statementFailure(api->message(db)));
                }
                if (!stmt) {
                    throw Exception(statementFailure(QStringLiteral("o texto SQL não contém instrução")));
                }
                auto statement = std::make_unique<SqliteStatement>(shared_from_this(), stmt);
                // Only one statement per text: a second one would otherwise be dropped without a word.
                sqlite3_stmt* second = nullptr;
                const qsizetype used = tail ? tail - text.constData() : text.size();
                const QByteArray rest = text.mid(used);
                if (api->sqlite3_prepare_v2(db, rest.constData(), int(rest.size()), &second, nullptr) != SQLITE_OK
                    || second) {
                    api->sqlite3_finalize(second);
                    throw Exception(statementFailure(QStringLiteral("o texto SQL contém mais de uma instrução")));
                }
                return statement;
            }

            bool ping() override { return db != nullptr; }
            SqlDialect dialect() const override { return SqlDialect::Sqlite; }
            void* nativeHandle() const override { return db; }

            void setProgress(std::function<void()> work) override
            {
                m_progress = std::move(work);
                if (m_progress) {
                    api->sqlite3_progress_handler(db, ProgressSteps, &SqliteSession::onProgress, this);
                } else {
                    api->sqlite3_progress_handler(db, 0, nullptr, nullptr);
                }
            }

            // What the files of this connection call while one of its statements runs, or null.
            const std::function<void()>* progress() const { return m_progress ? &m_progress : nullptr; }

            std::shared_ptr<const SqliteApi> api;
            sqlite3* db;

        private:
            // A few microseconds of engine work between two calls: often enough for the slowest
            // step (a VACUUM copies rows one by one), cheap enough to leave unnoticed.
            static constexpr int ProgressSteps = 1000;

            static int onProgress(void* self)
            {
                // Nothing may unwind through the engine; the statement goes on whatever happens here.
                try {
                    static_cast<SqliteSession*>(self)->m_progress();
                } catch (...) {
                }
                return 0;
            }

            std::function<void()> m_progress;
        };

        SqliteStatement::SqliteStatement(std::shared_ptr<SqliteSession> session, sqlite3_stmt* stmt)
            : m_session(std::move(session))
            , m_api(*m_session->api)
            , m_stmt(stmt)
        {
        }

        SqliteStatement::~SqliteStatement()
        {
            m_api.sqlite3_finalize(m_stmt);
        }

        void SqliteStatement::fail() const
        {
            throw Exception(statementFailure(m_api.message(m_session->db)));
        }

        int SqliteStatement::parameterCount() const
        {
            return m_api.sqlite3_bind_parameter_count(m_stmt);
        }

        void SqliteStatement::bind(const QList<QVariant>& values)
        {
            if (values.size() != parameterCount()) {
                throw Exception(statementFailure(
                    QStringLiteral("a instrução tem %1 marcadores de parâmetro e %2 valores foram dados")
                        .arg(parameterCount())
                        .arg(values.size())));
            }
            for (int i = 0; i < values.size(); ++i) {
                const QVariant& value = values.at(i);
                const int index = i + 1;
                int rc = SQLITE_OK;
                if (value.isNull()) {
                    rc = m_api.sqlite3_bind_null(m_stmt, index);
                } else {
                    switch (value.typeId()) {
                    case QMetaType::Int:
                    case QMetaType::LongLong:
                    case QMetaType::UInt:
                    case QMetaType::Bool: rc = m_api.sqlite3_bind_int64(m_stmt, index, value.toLongLong()); break;
                    case QMetaType::Double: rc = m_api.sqlite3_bind_double(m_stmt, index, value.toDouble()); break;
                    case QMetaType::QByteArray: {
                        const QByteArray bytes = value.toByteArray();
                        rc = m_api.sqlite3_bind_blob(m_stmt, index, bytes.constData(), int(bytes.size()),
                                                     SQLITE_TRANSIENT);
                        break;
                    }
                    default: {
                        const QByteArray text = value.toString().toUtf8();
                        rc = m_api.sqlite3_bind_text(m_stmt, index, text.constData(), int(text.size()),
                                                     SQLITE_TRANSIENT);
                        break;
                    }
                    }
                }
                if (rc != SQLITE_OK) {
                    fail();
                }
            }
        }

        bool SqliteStatement::returnsRows() const
        {
            return m_api.sqlite3_column_count(m_stmt) > 0;
        }

        int SqliteStatement::step()
        {
            // The engine's callback is silent while it copies a file whole (the second half of a
            // VACUUM); the file's reads and writes keep calling back meanwhile.
            const PacedVfs::Scope paced(m_session->progress());
            const int rc = m_api.sqlite3_step(m_stmt);
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
                // The statement's own error text; reset keeps the handle usable.
                const QString message = m_api.message(m_session->db);
                m_api.sqlite3_reset(m_stmt);
                throw Exception(statementFailure(message));
            }
            return rc;
        }

        void SqliteStatement::execute()
        {
            if (returnsRows()) {
                // Rows are stepped as they are read.
                return;
            }
            while (step() == SQLITE_ROW) { }
            m_done = true;
            m_affected = m_api.sqlite3_changes(m_session->db);
        }

        QStringList SqliteStatement::columnNames() const
        {
            QStringList names;
            const int count = m_api.sqlite3_column_count(m_stmt);
            for (int i = 0; i < count; ++i) {
                names.append(QString::fromUtf8(m_api.sqlite3_column_name(m_stmt, i)));
            }
            return names;
        }

        bool SqliteStatement::fetch(QList<QVariant>& row)
        {
            row.clear();
            if (m_done) {
                return false;
            }
            if (step() == SQLITE_DONE) {
                m_done = true;
                m_affected = m_api.sqlite3_changes(m_session->db);
                return false;
            }
            const int count = m_api.sqlite3_column_count(m_stmt);
            row.reserve(count);
            for (int i = 0; i < count; ++i) {
                switch (m_api.sqlite3_column_type(m_stmt, i)) {
                case SQLITE_INTEGER: row.append(QVariant(qlonglong(m_api.sqlite3_column_int64(m_stmt, i)))); break;
                case SQLITE_FLOAT: row.append(QVariant(m_api.sqlite3_column_double(m_stmt, i))); break;
                case SQLITE_BLOB: {
                    const auto* data = static_cast<const char*>(m_api.sqlite3_column_blob(m_stmt, i));
                    row.append(QVariant(QByteArray(data, m_api.sqlite3_column_bytes(m_stmt, i))));
                    break;
                }
                case SQLITE_NULL: row.append(QVariant()); break;
                default: {
                    const auto* text = reinterpret_cast<const char*>(m_api.sqlite3_column_text(m_stmt, i));
                    row.append(QVariant(QString::fromUtf8(text, m_api.sqlite3_column_bytes(m_stmt, i))));
                    break;
                }
                }
            }
            return true;
        }

        void execOrThrow(const SqliteApi& api, sqlite3* db, const char* sql, const QString& what)
        {
            char* error = nullptr;
            if (api.sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
                const QString message = api.message(db);
                api.sqlite3_free(error);
                throw Exception(QStringLiteral("%1: %2").arg(what, message));
            }
        }

        int pragmaValue(const SqliteApi& api, sqlite3* db, const char* sql)
        {
            sqlite3_stmt* stmt = nullptr;
            int value = -1;
            if (api.sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && stmt
                && api.sqlite3_step(stmt) == SQLITE_ROW) {
                value = int(api.sqlite3_column_int64(stmt, 0));
            }
            api.sqlite3_finalize(stmt);
            return value;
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
        sqlite3* db = nullptr;
        const int rc = api->sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE,
                                            PacedVfs::name(*api));
        if (rc != SQLITE_OK) {
            const QString message = api->message(db);
            api->sqlite3_close_v2(db);
            if (!QFileInfo::exists(path)) {
                throw Exception(
                    QStringLiteral("O arquivo de banco de dados \"%1\" não foi encontrado (%2).").arg(path, message));
            }
            throw Exception(QStringLiteral("Não foi possível abrir o banco de dados \"%1\": %2").arg(path, message));
        }
        auto session = std::make_shared<SqliteSession>(api, db);

        api->sqlite3_busy_timeout(db, SqliteBusyTimeoutMs);
        // The tool's statements compare with double-quoted texts ("NAO"); some SQLite builds refuse
        // them unless this is switched on for the connection.
        // A library older than the option (3.29) rejects it and always accepts them.
        int dml = 1;
        int ddl = 1;
        if ((api->sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 1, &dml) == SQLITE_OK && dml != 1)
            || (api->sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 1, &ddl) == SQLITE_OK && ddl != 1)) {
            throw Exception(
                QStringLiteral("A biblioteca SQLite \"%1\" não aceita textos entre aspas duplas.").arg(api->path));
        }
        // Reading the schema now makes a file that is not a database fail at connect, by its name.
        char* error = nullptr;
        if (api->sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, &error) != SQLITE_OK) {
            const QString message = api->message(db);
            api->sqlite3_free(error);
            throw Exception(QStringLiteral("Não foi possível abrir o banco de dados \"%1\": %2").arg(path, message));
        }

        bool found = false;
        const QString foreignKeys = propertyValue(settings.properties, QStringLiteral("foreign_keys"), &found);
        if (found) {
            const bool on = isTrue(foreignKeys);
            execOrThrow(
                *api, db, on ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF",
                QStringLiteral("Não foi possível ajustar as chaves estrangeiras do banco de dados \"%1\"").arg(path));
            if (pragmaValue(*api, db, "PRAGMA foreign_keys") != (on ? 1 : 0)) {
                throw Exception(
                    QStringLiteral("A biblioteca SQLite \"%1\" não aplica chaves estrangeiras.").arg(api->path));
            }
        }
        // "codepage=UTF8" and "AutoEncodeStrings=ON" need nothing: SQLite text is UTF-8 and so is ours.
        return session;
    }
} // namespace Platform

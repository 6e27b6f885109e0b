#include "base/Exception.h"
#include "platform/MariaDbApi.h"
#include "platform/MariaDbSchema.h"
#include "platform/ZDriver.h"

#include <QHash>
#include <QMutex>
#include <cstring>
#include <vector>

namespace Platform {
    namespace {
        QMutex& ownSessionsMutex()
        {
            static QMutex mutex;
            return mutex;
        }
        // Counted: each server numbers its own sessions, so a session the tool closes on one cluster node
        // may bear the number of one it still holds on another, which must stay its own.
        QHash<qulonglong, int>& ownSessions()
        {
            static QHash<qulonglong, int> ids;
            return ids;
        }
        void rememberOwn(qulonglong id)
        {
            const QMutexLocker lock(&ownSessionsMutex());
            ++ownSessions()[id];
        }
        void forgetOwn(qulonglong id)
        {
            const QMutexLocker lock(&ownSessionsMutex());
            const auto own = ownSessions().find(id);
            if (own != ownSessions().end() && --own.value() <= 0) {
                ownSessions().erase(own);
            }
        }

        constexpr unsigned int ConnectTimeoutSeconds = 10;
        // How long one read or write on the server may wait. The longest honest wait is a cursor the
        // server fills from a whole table, or a load of tens of thousands of rows: seconds; the
        // lock waits are bounded at 5 s. Five minutes is far above that, and still an end.
        constexpr unsigned int ServerWaitSeconds = 300;
        // Only methods that never send the password itself; the server's defaults among them.
        constexpr const char* HashedLoginMethods = "mysql_native_password,client_ed25519";
        constexpr unsigned int ServerLost = 2013; // CR_SERVER_LOST
        constexpr unsigned int ServerGone = 2006; // CR_SERVER_GONE_ERROR
        constexpr unsigned int NoEncryption = 2026; // CR_SSL_CONNECTION_ERROR

        // The engine's words, led by what they mean for the user when the server stopped answering.
        QString engineFailure(unsigned int code, const QString& engineMessage, unsigned int waitSeconds)
        {
            if (code == ServerLost || code == ServerGone) {
                return QStringLiteral("o servidor MariaDB não respondeu em %1 segundos ou a conexão com ele caiu "
                                      "(%2)")
                    .arg(waitSeconds)
                    .arg(engineMessage);
            }
            return mariaDbFailureText(code, engineMessage);
        }

        const QString OtherNode = QStringLiteral("Espere o nó se sincronizar e tente novamente, ou aponte as "
                                                 "configurações de conexão (Host e Port) para outro nó do cluster.");

        // Rows of a statement the server answers without touching a table (SHOW), as text.
        QList<QStringList> textRows(const MariaDbApi& api, MYSQL* mysql, const QString& sql)
        {
            const QByteArray text = sql.toUtf8();
            if (api.mysql_real_query(mysql, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
                throw Exception(mariaDbFailureText(api.mysql_errno(mysql), api.message(mysql)));
            }
            QList<QStringList> rows;
            MYSQL_RES* result = api.mysql_store_result(mysql);
            if (!result) {
                if (api.mysql_errno(mysql) != 0) {
                    throw Exception(mariaDbFailureText(api.mysql_errno(mysql), api.message(mysql)));
                }
                return rows;
            }
            const unsigned int columns = api.mysql_num_fields(result);
            while (MYSQL_ROW values = api.mysql_fetch_row(result)) {
                QStringList row;
                for (unsigned int column = 0; column < columns; ++column) {
                    row << QString::fromUtf8(values[column] ? values[column] : "");
                }
                rows << row;
            }
            api.mysql_free_result(result);
            return rows;
        }

        // Reads (1), updates and deletes (2) wait until the node has applied every write set the
        // cluster had committed when they started: a node that lags behind never hides a vote.
        constexpr int SyncWaitReadsAndChanges = 3;

        // A Galera node answers for the cluster only when it is Synced in the Primary component: a
        // joining or desynchronised node may show old rows, one out of the Primary component refuses
        // every statement. SHOW works on every node, whatever its state.
        void requireReadyClusterNode(const MariaDbApi& api, MYSQL* mysql, const QString& where)
        {
            const QList<QStringList> on = textRows(api, mysql, QStringLiteral("SHOW GLOBAL VARIABLES LIKE 'wsrep_on'"));
            if (on.isEmpty() || on.first().value(1).compare(QLatin1String("ON"), Qt::CaseInsensitive) != 0) {
                return;
            }
            QString cluster;
            QString state;
            for (const QStringList& row : textRows(api, mysql, QStringLiteral("SHOW GLOBAL STATUS LIKE 'wsrep_%'"))) {
                if (row.value(0).compare(QLatin1String("wsrep_cluster_status"), Qt::CaseInsensitive) == 0) {
                    cluster = row.value(1);
                } else if (row.value(0).compare(QLatin1String("wsrep_local_state_comment"), Qt::CaseInsensitive) == 0) {
                    state = row.value(1);
                }
            }
            if (cluster != QLatin1String("Primary")) {
                throw ClusterNodeNotReady(
                    QStringLiteral("O servidor MariaDB em \"%1\" é um nó de um cluster Galera que está fora do "
                                   "componente primário (estado do cluster: %2): perdeu o contato com a maioria dos "
                                   "nós e não aceita leituras nem alterações. Nada foi alterado.")
                        .arg(where, cluster.isEmpty() ? QStringLiteral("desconhecido") : cluster)
                    + QChar(13) + QStringLiteral("Verifique a rede e os outros nós. ") + OtherNode);
            }
            if (state != QLatin1String("Synced")) {
                throw ClusterNodeNotReady(
                    QStringLiteral("O servidor MariaDB em \"%1\" é um nó de um cluster Galera que não está "
                                   "sincronizado com os outros nós (estado: %2): o que ele mostra pode estar "
                                   "desatualizado. Nada foi alterado.")
                        .arg(where, state.isEmpty() ? QStringLiteral("desconhecido") : state)
                    + QChar(13) + OtherNode);
            }
            textRows(api, mysql, QStringLiteral("SET SESSION wsrep_sync_wait = %1").arg(SyncWaitReadsAndChanges));
        }
        // Rows a server-side cursor sends per round trip.
        constexpr unsigned long PrefetchRows = 256;
        constexpr unsigned long ColumnBuffer = 256;
        constexpr unsigned int BinaryCharset = 63;

        QString statementFailure(const QString& engineMessage)
        {
            return QStringLiteral("Falha ao executar a instrução SQL: %1").arg(engineMessage);
        }

        class MariaDbSession;

        class MariaDbStatement final : public ZStatement
        {
        public:
            MariaDbStatement(std::shared_ptr<MariaDbSession> session, MYSQL_STMT* stmt);
            ~MariaDbStatement() override;

            int parameterCount() const override;
            void bind(const QList<QVariant>& values) override;
            bool returnsRows() const override;
            void execute() override;
            QStringList columnNames() const override { return m_names; }
            bool fetch(QList<QVariant>& row) override;
            qint64 affectedRows() const override { return m_affected; }

        private:
            [[noreturn]] void fail() const;

            struct Column
            {
                std::vector<char> buffer;
                unsigned long length = 0;
                my_bool isNull = 0;
                my_bool error = 0;
                enum_field_types type = MYSQL_TYPE_STRING;
                bool binary = false;
            };

            std::shared_ptr<MariaDbSession> m_session;
            const MariaDbApi& m_api;
            MYSQL_STMT* m_stmt;
            // Bound parameter values must live until the statement has run.
            std::vector<MYSQL_BIND> m_params;
            std::vector<QByteArray> m_paramText;
            std::vector<long long> m_paramInteger;
            std::vector<double> m_paramDouble;
            std::vector<unsigned long> m_paramLength;
            std::vector<MYSQL_BIND> m_results;
            std::vector<Column> m_columns;
            QStringList m_names;
            qint64 m_affected = 0;
            bool m_done = false;
        };

        class MariaDbSession final : public ZSession, public std::enable_shared_from_this<MariaDbSession>
        {
        public:
            MariaDbSession(std::shared_ptr<const MariaDbApi> api, MYSQL* mysql, unsigned int waitSeconds)
                : api(std::move(api))
                , mysql(mysql)
                , waitSeconds(waitSeconds)
            {
            }

            QString failure(MYSQL_STMT* stmt) const
            {
                return statementFailure(
                    engineFailure(api->mysql_stmt_errno(stmt), api->message(stmt), waitSeconds));
            }
            ~MariaDbSession() override
            {
                forgetOwn(serverId);
                api->mysql_close(mysql);
            }

            std::unique_ptr<ZStatement> prepare(const QString& sql) override
            {
                MYSQL_STMT* stmt = api->mysql_stmt_init(mysql);
                if (!stmt) {
                    throw Exception(
                        statementFailure(engineFailure(api->mysql_errno(mysql), api->message(mysql), waitSeconds)));
                }
                auto statement = std::make_unique<MariaDbStatement>(shared_from_this(), stmt);
                const QByteArray text = sql.toUtf8();
                if (api->mysql_stmt_prepare(stmt, text.constData(), text.size()) != 0) {
                    throw Exception(failure(stmt));
                }
                if (api->mysql_stmt_field_count(stmt) > 0) {
                    // A server-side cursor: rows come in small batches as they are read, and other
                    // statements can run on the connection meanwhile.
                    const unsigned long cursor = CURSOR_TYPE_READ_ONLY;
                    api->mysql_stmt_attr_set(stmt, STMT_ATTR_CURSOR_TYPE, &cursor);
                    api->mysql_stmt_attr_set(stmt, STMT_ATTR_PREFETCH_ROWS, &PrefetchRows);
                }
                return statement;
            }

            bool ping() override { return api->mysql_ping(mysql) == 0; }
            SqlDialect dialect() const override { return SqlDialect::MariaDb; }
            void* nativeHandle() const override { return mysql; }
            // A statement waits inside the client library, which has no call for this: nothing runs.

            std::shared_ptr<const MariaDbApi> api;
            MYSQL* mysql;
            unsigned int waitSeconds;
            qulonglong serverId = 0;
        };

        MariaDbStatement::MariaDbStatement(std::shared_ptr<MariaDbSession> session, MYSQL_STMT* stmt)
            : m_session(std::move(session))
            , m_api(*m_session->api)
            , m_stmt(stmt)
        {
        }

        MariaDbStatement::~MariaDbStatement()
        {
            m_api.mysql_stmt_close(m_stmt);
        }

        void MariaDbStatement::fail() const
        {
            throw Exception(m_session->failure(m_stmt));
        }

        int MariaDbStatement::parameterCount() const
        {
            return int(m_api.mysql_stmt_param_count(m_stmt));
        }

        void MariaDbStatement::bind(const QList<QVariant>& values)
        {
            if (values.size() != parameterCount()) {
                throw Exception(statementFailure(
                    QStringLiteral("a instrução tem %1 marcadores de parâmetro e %2 valores foram dados")
                        .arg(parameterCount())
                        .arg(values.size())));
            }
            const auto count = std::size_t(values.size());
            m_params.assign(count, MYSQL_BIND {});
            m_paramText.assign(count, QByteArray());
            m_paramInteger.assign(count, 0);
            m_paramDouble.assign(count, 0);
            m_paramLength.assign(count, 0);
            for (std::size_t i = 0; i < count; ++i) {
                const QVariant& value = values.at(qsizetype(i));
                MYSQL_BIND& bind = m_params[i];
                if (value.isNull()) {
                    bind.buffer_type = MYSQL_TYPE_NULL;
                    continue;
                }
                switch (value.typeId()) {
                case QMetaType::Int:
                case QMetaType::LongLong:
                case QMetaType::UInt:
                case QMetaType::Bool:
                    m_paramInteger[i] = value.toLongLong();
                    bind.buffer_type = MYSQL_TYPE_LONGLONG;
                    bind.buffer = &m_paramInteger[i];
                    break;
                case QMetaType::Double:
                    m_paramDouble[i] = value.toDouble();
                    bind.buffer_type = MYSQL_TYPE_DOUBLE;
                    bind.buffer = &m_paramDouble[i];
                    break;
                default:
                    if (value.typeId() == QMetaType::QByteArray) {
                        m_paramText[i] = value.toByteArray();
                        bind.buffer_type = MYSQL_TYPE_BLOB;
                    } else {
                        m_paramText[i] = value.toString().toUtf8();
                        bind.buffer_type = MYSQL_TYPE_STRING;
                    }
                    bind.buffer = m_paramText[i].data();
                    m_paramLength[i] = static_cast<unsigned long>(m_paramText[i].size());
                    bind.buffer_length = m_paramLength[i];
                    bind.length = &m_paramLength[i];
                    break;
                }
            }
            if (count > 0 && m_api.mysql_stmt_bind_param(m_stmt, m_params.data())) {
                fail();
            }
        }

        bool MariaDbStatement::returnsRows() const
        {
            return m_api.mysql_stmt_field_count(m_stmt) > 0;
        }

        void MariaDbStatement::execute()
        {
            if (m_api.mysql_stmt_execute(m_stmt) != 0) {
                fail();
            }
            if (!returnsRows()) {
                m_affected = qint64(m_api.mysql_stmt_affected_rows(m_stmt));
                m_done = true;
                return;
            }
            MYSQL_RES* meta = m_api.mysql_stmt_result_metadata(m_stmt);
            if (!meta) {
                fail();
            }
            const unsigned int count = m_api.mysql_num_fields(meta);
            m_columns.assign(count, Column {});
            m_results.assign(count, MYSQL_BIND {});
            m_names.clear();
            for (unsigned int i = 0; i < count; ++i) {
                const MYSQL_FIELD* field = m_api.mysql_fetch_field_direct(meta, i);
                m_names.append(QString::fromUtf8(field->name, int(field->name_length)));
                Column& column = m_columns[i];
                column.type = field->type;
                column.binary = field->charsetnr == BinaryCharset;
                column.buffer.resize(ColumnBuffer);
                MYSQL_BIND& bind = m_results[i];
                // Every column comes as text; the server converts numbers and dates.
                bind.buffer_type = MYSQL_TYPE_STRING;
                bind.buffer = column.buffer.data();
                bind.buffer_length = ColumnBuffer;
                bind.length = &column.length;
                bind.is_null = &column.isNull;
                bind.error = &column.error;
            }
            m_api.mysql_free_result(meta);
            if (count > 0 && m_api.mysql_stmt_bind_result(m_stmt, m_results.data())) {
                fail();
            }
        }

        bool MariaDbStatement::fetch(QList<QVariant>& row)
        {
            row.clear();
            if (m_done) {
                return false;
            }
            const int rc = m_api.mysql_stmt_fetch(m_stmt);
            if (rc == MYSQL_NO_DATA) {
                m_done = true;
                return false;
            }
            if (rc != 0 && rc != MYSQL_DATA_TRUNCATED) {
                fail();
            }
            row.reserve(qsizetype(m_columns.size()));
            for (unsigned int i = 0; i < m_columns.size(); ++i) {
                Column& column = m_columns[i];
                if (column.isNull) {
                    row.append(QVariant());
                    continue;
                }
                QByteArray bytes;
                if (column.length > ColumnBuffer) {
                    // A longer value than the buffer: read it whole into its own buffer.
                    bytes.resize(qsizetype(column.length));
                    MYSQL_BIND whole {};
                    unsigned long length = 0;
                    whole.buffer_type = MYSQL_TYPE_STRING;
                    whole.buffer = bytes.data();
                    whole.buffer_length = column.length;
                    whole.length = &length;
                    if (m_api.mysql_stmt_fetch_column(m_stmt, &whole, i, 0) != 0) {
                        fail();
                    }
                } else {
                    bytes = QByteArray(column.buffer.data(), qsizetype(column.length));
                }
                switch (column.type) {
                case MYSQL_TYPE_TINY:
                case MYSQL_TYPE_SHORT:
                case MYSQL_TYPE_LONG:
                case MYSQL_TYPE_INT24:
                case MYSQL_TYPE_LONGLONG:
                case MYSQL_TYPE_YEAR: {
                    // An unsigned value past the signed range stays text rather than turning into 0.
                    bool whole = false;
                    const qlonglong number = bytes.toLongLong(&whole);
                    row.append(whole ? QVariant(number) : QVariant(QString::fromLatin1(bytes)));
                    break;
                }
                case MYSQL_TYPE_TINY_BLOB:
                case MYSQL_TYPE_MEDIUM_BLOB:
                case MYSQL_TYPE_LONG_BLOB:
                case MYSQL_TYPE_BLOB:
                case MYSQL_TYPE_VAR_STRING:
                case MYSQL_TYPE_STRING:
                    row.append(column.binary ? QVariant(bytes) : QVariant(QString::fromUtf8(bytes)));
                    break;
                default: row.append(QVariant(QString::fromUtf8(bytes))); break;
                }
            }
            return true;
        }
    } // namespace

    std::shared_ptr<ZSession> openMariaDbSession(const ZConnectSettings& settings)
    {
        auto api = MariaDbApi::load(settings.libraryLocation);
        // A test lowers the waits through the property lines read_timeout and write_timeout (seconds).
        const auto seconds = [&](const char* name) {
            bool number = false;
            const unsigned int value = propertyValue(settings.properties, QLatin1String(name)).toUInt(&number);
            return number && value > 0 ? value : ServerWaitSeconds;
        };
        const unsigned int readTimeout = seconds("read_timeout");
        const unsigned int writeTimeout = seconds("write_timeout");

        QString charset = propertyValue(settings.properties, QStringLiteral("codepage"));
        // The tool sends and reads UTF-8; a connection without a code page line uses utf8mb4 too.
        if (charset.isEmpty() || charset.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) == 0) {
            charset = QStringLiteral("utf8mb4");
        }
        const QByteArray charsetName = charset.toLatin1();
        const QByteArray host = settings.hostName.toUtf8();
        const QByteArray user = settings.user.toUtf8();
        const QByteArray password = settings.password.toUtf8();
        const QByteArray database = settings.database.toUtf8();
        const QString where = (settings.hostName.isEmpty() ? QStringLiteral("localhost") : settings.hostName)
            + (settings.port > 0 ? QStringLiteral(":%1").arg(settings.port) : QString());

        // Encrypted when the server offers it; a server that does not is still reached in the clear
        // (the settings hold no certificate to verify the server by, so this keeps the traffic from
        // being read on the way, not from a server that lies about who it is).
        for (const bool encrypted : { true, false }) {
            MYSQL* mysql = api->mysql_init(nullptr);
            if (!mysql) {
                throw Exception(QStringLiteral("Não foi possível iniciar a conexão MariaDB: memória insuficiente."));
            }
            auto session = std::make_shared<MariaDbSession>(api, mysql, qMax(readTimeout, writeTimeout));
            const unsigned int timeout = ConnectTimeoutSeconds;
            // A server must never be able to read the user's files through LOAD DATA LOCAL.
            const unsigned int localInfile = 0;
            api->mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
            api->mysql_options(mysql, MYSQL_OPT_LOCAL_INFILE, &localInfile);
            api->mysql_options(mysql, MYSQL_SET_CHARSET_NAME, charsetName.constData());
            // A server that goes silent ends the statement instead of holding the tool forever.
            api->mysql_options(mysql, MYSQL_OPT_READ_TIMEOUT, &readTimeout);
            api->mysql_options(mysql, MYSQL_OPT_WRITE_TIMEOUT, &writeTimeout);
            // Whoever answers as the server must not be able to ask for the password in clear.
            if (api->mysql_options(mysql, MARIADB_OPT_RESTRICTED_AUTH, HashedLoginMethods) != 0) {
                throw Exception(QStringLiteral("A biblioteca do banco de dados %1 não permite limitar os métodos de "
                                               "login; a conexão não foi feita para não expor a senha.")
                                    .arg(api->path));
            }
            const my_bool required = 1;
            if (encrypted && api->mysql_options(mysql, MYSQL_OPT_SSL_ENFORCE, &required) != 0) {
                continue; // a library without encryption
            }
            if (!api->mysql_real_connect(mysql, host.isEmpty() ? nullptr : host.constData(), user.constData(),
                                         password.constData(), database.isEmpty() ? nullptr : database.constData(),
                                         static_cast<unsigned int>(settings.port), nullptr, 0)) {
                // Only a server without encryption is asked again: a refused login is not tried twice.
                if (encrypted && api->mysql_errno(mysql) == NoEncryption) {
                    continue;
                }
                throw Exception(QStringLiteral("Não foi possível conectar ao servidor MariaDB em \"%1\": %2")
                                    .arg(where, engineFailure(api->mysql_errno(mysql), api->message(mysql),
                                                              qMax(ConnectTimeoutSeconds, readTimeout))));
            }
            session->serverId = api->mysql_thread_id(mysql);
            rememberOwn(session->serverId);
            requireReadyClusterNode(*api, mysql, where);
            return session;
        }
        Q_UNREACHABLE();
    }

    QString mariaDbFailureText(unsigned int code, const QString& engineMessage)
    {
        constexpr unsigned int UnknownCommand = 1047; // what a node not ready answers to every statement
        constexpr unsigned int Deadlock = 1213; // also a write set that lost the cluster's certification
        constexpr unsigned int DuringCommit = 1180; // a write set the cluster refused at the commit
        constexpr unsigned int PacketTooLarge = 1153; // ER_NET_PACKET_TOO_LARGE
        const bool cluster = engineMessage.contains(QLatin1String("wsrep"), Qt::CaseInsensitive)
            || engineMessage.contains(QLatin1String("Primary Component"), Qt::CaseInsensitive);
        QString meaning;
        if (code == MariaDbServerSession::LockWaitTimeout) {
            // A table or a row held past the session's bound (lockWaitBounds): a voting computer.
            meaning = QStringLiteral("Outro computador está usando a eleição no servidor. Feche a Vavo Dizoviz em "
                                     "todos os computadores e tente novamente.");
        } else if (code == PacketTooLarge) {
            meaning = QStringLiteral("O servidor recusou um valor grande demais para o seu limite "
                                     "(max_allowed_packet) e fechou a conexão. Peça ao administrador do servidor "
                                     "para aumentar max_allowed_packet.");
        } else if (code == ServerLost || code == ServerGone) {
            meaning = QStringLiteral("A conexão com o servidor MariaDB caiu (a rede ou o servidor parou).");
        } else if (engineMessage.contains(QLatin1String("Primary Component"), Qt::CaseInsensitive)) {
            meaning = QStringLiteral("O nó do cluster Galera perdeu o contato com a maioria dos outros nós (fora do "
                                     "componente primário) e não aceita leituras nem alterações; a operação foi "
                                     "desfeita. Verifique a rede e os outros nós. ")
                + OtherNode;
        } else if (code == UnknownCommand && cluster) {
            meaning = QStringLiteral("O nó do cluster Galera ainda não está pronto para uso (está entrando no cluster "
                                     "ou sincronizando); a operação foi desfeita. ")
                + OtherNode;
        } else if (code == Deadlock) {
            meaning = QStringLiteral("Outro computador alterou as mesmas linhas ao mesmo tempo (num cluster, talvez "
                                     "em outro nó) e a transação foi desfeita. Feche a Vavo Dizoviz nos outros computadores e "
                                     "tente novamente.");
        } else if (code == DuringCommit || cluster) {
            meaning = QStringLiteral("O cluster Galera recusou a gravação e a transação foi desfeita. Tente novamente; "
                                     "se o erro continuar, verifique com o administrador do servidor o estado do "
                                     "cluster e os limites de replicação (wsrep_max_ws_rows, wsrep_max_ws_size).");
        }
        return meaning.isEmpty() ? engineMessage : meaning + QStringLiteral(" (%1)").arg(engineMessage);
    }

    QList<qulonglong> ownMariaDbSessions()
    {
        const QMutexLocker lock(&ownSessionsMutex());
        return ownSessions().keys();
    }
} // namespace Platform

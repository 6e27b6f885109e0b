/*
 * Wraps one SQLite handle and its prepared statements, and turns engine errors into Failure
 * exceptions that carry the connection's lead text. exec runs whole scripts directly on the
 * handle, while text and column go through Statement, which is prepared, bound, stepped with next
 * and read with value. An error's code and message live in the shared handle, so they are read
 * before any cleanup call that could replace them. A Statement keeps a reference to its connection
 * and must be destroyed before it.
 */
#include "platform/SqliteConnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Platform {
    namespace {
        QString nativeName(const QString& path)
        {
            return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
        }
    } // namespace

    bool SqliteConnection::Failure::busy() const
    {
        const int primary = code & 0xff;
        return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
    }

    // Extended codes are cut down to their primary code first: 267 (SQLITE_CORRUPT_VTAB) & 0xff is
    // 11, SQLITE_CORRUPT.
    bool SqliteConnection::Failure::notADatabase() const
    {
        const int primary = code & 0xff;
        return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
    }

    SqliteConnection::SqliteConnection(std::shared_ptr<const SqliteApi> api, const QString& path, int flags,
                                       const QString& lead)
        : m_api(std::move(api))
        , m_path(path)
        , m_lead(lead)
    {
        const int code = m_api->sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr);
        if (code != SQLITE_OK) {
            // A failed open can still leave a handle that holds the reason. The message is read
            // first, then the handle is closed here, because the destructor does not run when this
            // constructor throws.
            const QString message = m_api->message(m_db);
            m_api->sqlite3_close_v2(m_db);
            m_db = nullptr;
            throw Failure(m_lead, code, message);
        }
        m_api->sqlite3_busy_timeout(m_db, SqliteBusyTimeoutMs);
    }

    SqliteConnection::SqliteConnection(const QString& path, int flags)
        : SqliteConnection(SqliteApi::load({}), path, flags,
                           QStringLiteral("Não foi possível abrir o arquivo %1: ").arg(nativeName(path)))
    {
        // Reached only after a successful open: the "could not open" lead given above served the
        // open alone, and later failures get this one.
        m_lead = QStringLiteral("Erro no arquivo %1: ").arg(nativeName(path));
    }

    SqliteConnection::~SqliteConnection()
    {
        if (m_db) {
            m_api->sqlite3_close_v2(m_db);
        }
    }

    // Call it before any other engine call on the handle, since message() reports the latest error
    // only.
    void SqliteConnection::fail(int code) const
    {
        throw Failure(m_lead, code, message());
    }

    sqlite3_file* SqliteConnection::file() const
    {
        sqlite3_file* file = nullptr;
        // The file object belongs to the engine and is valid only while the connection is open.
        // Without pMethods it has no open file behind it, so it counts as none.
        if (m_api->sqlite3_file_control(m_db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file
            || !file->pMethods) {
            return nullptr;
        }
        return file;
    }

    QString SqliteConnection::message() const
    {
        return m_api->message(m_db);
    }

    qint64 SqliteConnection::changes() const
    {
        return m_api->sqlite3_changes(m_db);
    }

    // Each prepare compiles one statement and moves tail to the text after it: for "begin; select
    // 1" the first pass leaves " select 1" and the second leaves the closing zero, which ends the
    // loop. Statements that ran before a failing one are not undone here.
    void SqliteConnection::exec(const QString& sql)
    {
        const QByteArray text = sql.toUtf8();
        const char* tail = text.constData();
        while (tail && *tail) {
            sqlite3_stmt* statement = nullptr;
            int code = m_api->sqlite3_prepare_v2(m_db, tail, -1, &statement, &tail);
            // Blank text or a lone comment prepares without error to a null statement; it is
            // passed over, and finalizing null does nothing.
            if (code == SQLITE_OK && statement) {
                do {
                    code = m_api->sqlite3_step(statement);
                } while (code == SQLITE_ROW);
                if (code == SQLITE_DONE) {
                    code = SQLITE_OK;
                }
            }
            if (code != SQLITE_OK) {
                // Built before the finalize, which may change the handle's error state.
                const Failure failure(m_lead, m_api->sqlite3_extended_errcode(m_db), message());
                m_api->sqlite3_finalize(statement);
                throw failure;
            }
            m_api->sqlite3_finalize(statement);
        }
    }

    // Only Failure becomes false; any other exception passes through. In a text with several
    // statements, those before the refused one have already run.
    bool SqliteConnection::tryExec(const QString& sql)
    {
        try {
            exec(sql);
            return true;
        } catch (const Failure&) {
            return false;
        }
    }

    void SqliteConnection::probe()
    {
        // Opening does not read the file's content, so a wrong file shows up only when a query
        // like this one needs the schema.
        exec(QStringLiteral("select count(*) from sqlite_master"));
    }

    bool SqliteConnection::beginRead()
    {
        try {
            // A plain begin is deferred and takes no lock; the read in probe is what acquires it.
            exec(QStringLiteral("begin"));
            probe();
            return true;
        } catch (const Failure&) {
            return false;
        }
    }

    QString SqliteConnection::text(const QString& sql)
    {
        Statement statement(*this, sql);
        if (!statement.next()) {
            return {};
        }
        const QVariant value = statement.value(0);
        // A NULL in the row becomes an empty but non-null text, so callers can tell it from a
        // missing row, as pageSize does with isNull.
        return value.isNull() ? QStringLiteral("") : value.toString();
    }

    QList<QVariant> SqliteConnection::column(const QString& sql, const QList<QVariant>& values)
    {
        Statement statement(*this, sql);
        for (int i = 0; i < values.size(); ++i) {
            // SQLite numbers markers from 1, the list from 0. Markers beyond the end of the list
            // stay NULL.
            statement.bind(i + 1, values.at(i));
        }
        QList<QVariant> result;
        while (statement.next()) {
            result.append(statement.value(0));
        }
        return result;
    }

    QString SqliteConnection::journalMode()
    {
        try {
            return text(QStringLiteral("pragma journal_mode")).toLower();
        } catch (const Failure&) {
            return {};
        }
    }

    qint64 SqliteConnection::pageSize()
    {
        constexpr qint64 DefaultPageSize = 4096;
        try {
            const QString size = text(QStringLiteral("pragma page_size"));
            return size.isNull() ? DefaultPageSize : size.toLongLong();
        } catch (const Failure&) {
            return DefaultPageSize;
        }
    }

    // Any throw in here means the destructor does not run, so whatever was prepared has to be
    // finalized by hand. When the first prepare fails, m_statement stays null and nothing is left
    // to release.
    SqliteConnection::Statement::Statement(SqliteConnection& connection, const QString& sql)
        : m_connection(connection)
    {
        const SqliteApi& api = *connection.m_api;
        sqlite3* db = connection.m_db;
        const QByteArray text = sql.toUtf8();
        const char* tail = nullptr;
        if (api.sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_statement, &tail) != SQLITE_OK) {
            connection.fail(api.sqlite3_extended_errcode(db));
        }
        // Empty text or a comment alone compiles without error but yields no statement.
        if (!m_statement) {
            throw Failure(connection.m_lead, SQLITE_MISUSE, QStringLiteral("o texto SQL não contém instrução"));
        }
        // Only one statement per text: a second one would otherwise be dropped without a word.
        sqlite3_stmt* second = nullptr;
        const qsizetype used = tail ? tail - text.constData() : text.size();
        const QByteArray rest = text.mid(used);
        // The rest is compiled to see whether it holds a statement. In "select 1; -- note" used is
        // 9 and the rest gives null, which is accepted; "select 1; select 2" gives a second
        // statement and is refused, as is a rest that does not compile.
        if (api.sqlite3_prepare_v2(db, rest.constData(), int(rest.size()), &second, nullptr) != SQLITE_OK || second) {
            api.sqlite3_finalize(second);
            api.sqlite3_finalize(m_statement);
            throw Failure(connection.m_lead, SQLITE_MISUSE,
                          QStringLiteral("o texto SQL contém mais de uma instrução"));
        }
    }

    SqliteConnection::Statement::~Statement()
    {
        m_connection.m_api->sqlite3_finalize(m_statement);
    }

    void SqliteConnection::Statement::check(int code) const
    {
        if (code != SQLITE_OK) {
            m_connection.fail(code);
        }
    }

    int SqliteConnection::Statement::parameterCount() const
    {
        return m_connection.m_api->sqlite3_bind_parameter_count(m_statement);
    }

    void SqliteConnection::Statement::bind(int index, const QVariant& value)
    {
        // Tested before the type, because a null variant can still carry one: a null of type int
        // would otherwise be bound as 0.
        if (value.isNull()) {
            bindNull(index);
            return;
        }
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Bool: bindInteger(index, value.toLongLong()); break;
        case QMetaType::Double: bindReal(index, value.toDouble()); break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            bindBlob(index, bytes.constData(), int(bytes.size()));
            break;
        }
        default: {
            const QByteArray text = value.toString().toUtf8();
            bindText(index, text.constData(), int(text.size()));
            break;
        }
        }
    }

    void SqliteConnection::Statement::bindNull(int index)
    {
        check(m_connection.m_api->sqlite3_bind_null(m_statement, index));
    }

    void SqliteConnection::Statement::bindInteger(int index, qint64 value)
    {
        check(m_connection.m_api->sqlite3_bind_int64(m_statement, index, value));
    }

    void SqliteConnection::Statement::bindReal(int index, double value)
    {
        check(m_connection.m_api->sqlite3_bind_double(m_statement, index, value));
    }

    // SQLITE_TRANSIENT makes the engine copy the bytes before returning. bind depends on this here
    // and in bindBlob, as its local arrays are gone before the statement is stepped. A null
    // pointer binds NULL, not an empty text.
    void SqliteConnection::Statement::bindText(int index, const char* text, int length)
    {
        check(m_connection.m_api->sqlite3_bind_text(m_statement, index, text, length, SQLITE_TRANSIENT));
    }

    void SqliteConnection::Statement::bindBlob(int index, const char* bytes, int length)
    {
        check(m_connection.m_api->sqlite3_bind_blob(m_statement, index, bytes, length, SQLITE_TRANSIENT));
    }

    // The first call starts the statement and each later one moves on a row. Stop at false: unless
    // reset first, another call may start the statement over.
    bool SqliteConnection::Statement::next()
    {
        const SqliteApi& api = *m_connection.m_api;
        const int code = api.sqlite3_step(m_statement);
        if (code == SQLITE_ROW) {
            return true;
        }
        if (code != SQLITE_DONE) {
            // The statement's own error text, taken before reset keeps the handle usable.
            const Failure failure(m_connection.m_lead, api.sqlite3_extended_errcode(m_connection.m_db),
                                  m_connection.message());
            api.sqlite3_reset(m_statement);
            throw failure;
        }
        return false;
    }

    // Rows are discarded. The reset keeps the bound values, so a marker that is not bound again
    // repeats its last value. If a step fails, next has already reset the statement before
    // throwing.
    void SqliteConnection::Statement::run()
    {
        while (next()) { }
        m_connection.m_api->sqlite3_reset(m_statement);
    }

    int SqliteConnection::Statement::columnCount() const
    {
        return m_connection.m_api->sqlite3_column_count(m_statement);
    }

    QStringList SqliteConnection::Statement::columnNames() const
    {
        QStringList names;
        const int count = columnCount();
        for (int i = 0; i < count; ++i) {
            names.append(QString::fromUtf8(m_connection.m_api->sqlite3_column_name(m_statement, i)));
        }
        return names;
    }

    // The engine's buffer lasts only until the next step, reset or finalize, so the bytes are
    // copied. The length is asked after the pointer, so that it matches the form just fetched. A
    // NULL column gives an empty array.
    QByteArray SqliteConnection::Statement::bytes(int column) const
    {
        const SqliteApi& api = *m_connection.m_api;
        // Asked for as a blob, a text keeps its bytes: no conversion between encodings.
        const auto* data = static_cast<const char*>(api.sqlite3_column_blob(m_statement, column));
        return QByteArray(data, api.sqlite3_column_bytes(m_statement, column));
    }

    // Columns count from 0, unlike the markers of bind. The type is asked first, because fetching
    // a column in another form may convert it and make the type meaningless.
    QVariant SqliteConnection::Statement::value(int column) const
    {
        const SqliteApi& api = *m_connection.m_api;
        switch (api.sqlite3_column_type(m_statement, column)) {
        case SQLITE_INTEGER: return QVariant(qlonglong(api.sqlite3_column_int64(m_statement, column)));
        case SQLITE_FLOAT: return QVariant(api.sqlite3_column_double(m_statement, column));
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const char*>(api.sqlite3_column_blob(m_statement, column));
            return QVariant(QByteArray(bytes, api.sqlite3_column_bytes(m_statement, column)));
        }
        case SQLITE_TEXT: {
            // Fetching the text first makes the engine convert it to UTF-8 if needed, so the byte
            // count that follows is that of the UTF-8 form.
            const auto* text = reinterpret_cast<const char*>(api.sqlite3_column_text(m_statement, column));
            return QVariant(QString::fromUtf8(text, api.sqlite3_column_bytes(m_statement, column)));
        }
        // NULL becomes an invalid variant, which is what text tests with isNull and what bind
        // turns back into NULL.
        default: return QVariant();
        }
    }
} // namespace Platform

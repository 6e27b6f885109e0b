/*
 * Wraps one SQLite file for running scripts, reading a single column, and stepping prepared
 * statements with bound values. The constructor loads the default library and opens the file; a
 * Statement then works through that file's library and handle, so the file must outlive it. Values
 * are bound first, then run() executes to the end or next() and value() read row by row. Failures
 * while compiling, binding or stepping go to fail(), which throws with the file's path and the
 * connection's current error.
 */
#include "platform/SqliteElectionFile.h"

#include "platform/SqliteApi.h"
#include "base/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Platform {
    SqliteElectionFile::SqliteElectionFile(const QString& path, int flags)
        : m_api(SqliteApi::load({}))
        , m_path(path)
    {
        // SQLite usually hands out a handle even when opening fails, and the error text lives in
        // it. The text is therefore copied before close(), which must be called here because the
        // destructor does not run for an object whose constructor throws.
        if (m_api->sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr) != SQLITE_OK) {
            const QString message = m_api->message(m_db);
            close();
            throw Exception(QStringLiteral("Não foi possível abrir o arquivo %1: %2")
                                .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()), message));
        }
    }

    SqliteElectionFile::~SqliteElectionFile()
    {
        close();
    }

    // Clearing the handle makes a second call do nothing.
    void SqliteElectionFile::close()
    {
        if (m_db) {
            m_api->sqlite3_close_v2(m_db);
            m_db = nullptr;
        }
    }

    // Does not return. It reads the connection's latest error, so call it before another SQLite
    // call on this connection replaces that error.
    void SqliteElectionFile::fail() const
    {
        throw Exception(QStringLiteral("Erro no arquivo %1: %2")
                            .arg(QDir::toNativeSeparators(QFileInfo(m_path).absoluteFilePath()), m_api->message(m_db)));
    }

    // The SQL may hold several statements, run in order up to the first failure; those before it
    // keep their effect unless the script opened a transaction.
    void SqliteElectionFile::exec(const QString& sql)
    {
        char* message = nullptr;
        if (m_api->sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
            // The text sqlite3_exec allocated belongs to the caller; fail() takes its message from
            // the connection instead.
            m_api->sqlite3_free(message);
            fail();
        }
    }

    // Returns the first column of the rows in the order read, with NULL as an invalid QVariant; no
    // rows give an empty list. The first of values goes to parameter 1.
    QList<QVariant> SqliteElectionFile::column(const QString& sql, const QList<QVariant>& values)
    {
        Statement statement(*this, sql);
        for (int i = 0; i < values.size(); ++i) {
            statement.bind(i + 1, values.at(i));
        }
        QList<QVariant> result;
        while (statement.next()) {
            result.append(statement.value(0));
        }
        return result;
    }

    SqliteElectionFile::Statement::Statement(const SqliteElectionFile& file, const QString& sql)
        : m_file(file)
    {
        // With no tail pointer given, just the first statement in sql is compiled and the rest is
        // ignored.
        if (file.m_api->sqlite3_prepare_v2(file.m_db, sql.toUtf8().constData(), -1, &m_statement, nullptr)
            != SQLITE_OK) {
            file.fail();
        }
    }

    SqliteElectionFile::Statement::~Statement()
    {
        m_file.m_api->sqlite3_finalize(m_statement);
    }

    // The variant's type picks the storage type, which SQLite comparisons depend on: true is bound
    // as the integer 1, while a type not listed, such as a date, goes in as its text.
    void SqliteElectionFile::Statement::bind(int index, const QVariant& value)
    {
        const SqliteApi& api = *m_file.m_api;
        int rc;
        if (value.isNull()) {
            rc = api.sqlite3_bind_null(m_statement, index);
        } else {
            switch (value.typeId()) {
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::Bool: rc = api.sqlite3_bind_int64(m_statement, index, value.toLongLong()); break;
            case QMetaType::Double: rc = api.sqlite3_bind_double(m_statement, index, value.toDouble()); break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                // SQLITE_TRANSIENT makes SQLite take its own copy, needed because bytes is
                // destroyed at the end of this case, before the statement runs.
                rc = api.sqlite3_bind_blob(m_statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            default: {
                const QByteArray text = value.toString().toUtf8();
                rc = api.sqlite3_bind_text(m_statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
                break;
            }
            }
        }
        if (rc != SQLITE_OK) {
            m_file.fail();
        }
    }

    void SqliteElectionFile::Statement::bindNull(int index)
    {
        if (m_file.m_api->sqlite3_bind_null(m_statement, index) != SQLITE_OK) {
            m_file.fail();
        }
    }

    void SqliteElectionFile::Statement::bindInteger(int index, qint64 value)
    {
        if (m_file.m_api->sqlite3_bind_int64(m_statement, index, value) != SQLITE_OK) {
            m_file.fail();
        }
    }

    // length counts UTF-8 bytes, not characters: "ção" needs 5. The text is copied, so the caller
    // may reuse its buffer at once.
    void SqliteElectionFile::Statement::bindText(int index, const char* text, int length)
    {
        if (m_file.m_api->sqlite3_bind_text(m_statement, index, text, length, SQLITE_TRANSIENT) != SQLITE_OK) {
            m_file.fail();
        }
    }

    void SqliteElectionFile::Statement::bindBlob(int index, const char* bytes, int length)
    {
        if (m_file.m_api->sqlite3_bind_blob(m_statement, index, bytes, length, SQLITE_TRANSIENT) != SQLITE_OK) {
            m_file.fail();
        }
    }

    // Rows are discarded. The reset lets the same statement take new values and run again;
    // parameters not bound anew keep their old value.
    void SqliteElectionFile::Statement::run()
    {
        while (next()) { }
        m_file.m_api->sqlite3_reset(m_statement);
    }

    bool SqliteElectionFile::Statement::next()
    {
        const int rc = m_file.m_api->sqlite3_step(m_statement);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc != SQLITE_DONE) {
            // Ends the failed execution so that it holds no locks; sqlite3_reset reports the
            // step's error again, so fail() still finds it.
            m_file.m_api->sqlite3_reset(m_statement);
            m_file.fail();
        }
        return false;
    }

    // Valid only after next() returned true. Columns count from 0, unlike the parameters of bind.
    // Blobs and texts are copied, since SQLite's pointers last only until the next step or reset.
    QVariant SqliteElectionFile::Statement::value(int column) const
    {
        const SqliteApi& api = *m_file.m_api;
        switch (api.sqlite3_column_type(m_statement, column)) {
        case SQLITE_INTEGER: return QVariant(qlonglong(api.sqlite3_column_int64(m_statement, column)));
        case SQLITE_FLOAT: return QVariant(api.sqlite3_column_double(m_statement, column));
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const char*>(api.sqlite3_column_blob(m_statement, column));
            return QVariant(QByteArray(bytes, api.sqlite3_column_bytes(m_statement, column)));
        }
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(api.sqlite3_column_text(m_statement, column));
            return QVariant(QString::fromUtf8(text, api.sqlite3_column_bytes(m_statement, column)));
        }
        // NULL becomes an invalid variant, which bind() writes back as NULL.
        default: return QVariant();
        }
    }
} // namespace Platform

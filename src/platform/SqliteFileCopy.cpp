#include "platform/SqliteFileCopy.h"

#include "base/Exception.h"
#include "platform/FolderSync.h"
#include "platform/SqliteApi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <algorithm>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using Platform::SqliteApi;

namespace {
    const QChar CR(13);

    QString nativeName(const QString& path)
    {
        return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    }

    QString busyMessage()
    {
        return QStringLiteral("O banco de dados está em uso por outro programa e não foi substituído.") + CR
            + QStringLiteral("Feche a Vavo Dizoviz primeiro (botão \"Encerrar Todas\") e tente novamente.");
    }

    bool isBusy(int code)
    {
        const int primary = code & 0xff;
        return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
    }

    bool isNotADatabase(int code)
    {
        const int primary = code & 0xff;
        return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
    }

    // One open connection, closed on every way out.
    class Connection
    {
    public:
        Connection(std::shared_ptr<const SqliteApi> api, const QString& path, int flags)
            : m_api(std::move(api))
            , m_path(path)
        {
            m_code = m_api->sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr);
            if (m_code == SQLITE_OK) {
                m_api->sqlite3_busy_timeout(m_db, TSqliteFileCopy::BusyTimeoutMs);
            } else {
                m_message = m_api->message(m_db);
            }
        }
        ~Connection()
        {
            if (m_db) {
                m_api->sqlite3_close_v2(m_db);
            }
        }
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;

        bool isOpen() const { return m_code == SQLITE_OK; }
        sqlite3* handle() const { return m_db; }
        // SQLite's own handle of the main database file; null when it has none.
        sqlite3_file* file() const
        {
            sqlite3_file* file = nullptr;
            if (m_api->sqlite3_file_control(m_db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file
                || !file->pMethods) {
                return nullptr;
            }
            return file;
        }
        const QString& path() const { return m_path; }
        int code() const { return m_code; }
        const QString& message() const { return m_message; }

        // Runs statements, stepping through every row; false with code() and message() set on failure.
        bool exec(const QString& sql)
        {
            const QByteArray text = sql.toUtf8();
            const char* tail = text.constData();
            while (tail && *tail) {
                sqlite3_stmt* statement = nullptr;
                int rc = m_api->sqlite3_prepare_v2(m_db, tail, -1, &statement, &tail);
                if (rc == SQLITE_OK && statement) {
                    do {
                        rc = m_api->sqlite3_step(statement);
                    } while (rc == SQLITE_ROW);
                    if (rc == SQLITE_DONE) {
                        rc = SQLITE_OK;
                    }
                }
                if (rc != SQLITE_OK) {
                    m_code = m_api->sqlite3_extended_errcode(m_db);
                    m_message = m_api->message(m_db);
                }
                m_api->sqlite3_finalize(statement);
                if (rc != SQLITE_OK) {
                    return false;
                }
            }
            return true;
        }

        // Reads the first page of the schema: fails on a file that is not a database.
        bool probe() { return exec(QStringLiteral("select count(*) from sqlite_master")); }

        // The journal mode in lower case ("delete", "wal", ...); empty when it cannot be read.
        QString journalMode()
        {
            sqlite3_stmt* statement = nullptr;
            QString mode;
            if (m_api->sqlite3_prepare_v2(m_db, "pragma journal_mode", -1, &statement, nullptr) == SQLITE_OK
                && m_api->sqlite3_step(statement) == SQLITE_ROW) {
                mode = QString::fromUtf8(reinterpret_cast<const char*>(m_api->sqlite3_column_text(statement, 0)))
                           .toLower();
            }
            m_api->sqlite3_finalize(statement);
            return mode;
        }
        qint64 pageSize()
        {
            sqlite3_stmt* statement = nullptr;
            qint64 size = 4096;
            if (m_api->sqlite3_prepare_v2(m_db, "pragma page_size", -1, &statement, nullptr) == SQLITE_OK
                && m_api->sqlite3_step(statement) == SQLITE_ROW) {
                size = m_api->sqlite3_column_int64(statement, 0);
            }
            m_api->sqlite3_finalize(statement);
            return size;
        }

    private:
        std::shared_ptr<const SqliteApi> m_api;
        QString m_path;
        sqlite3* m_db = nullptr;
        int m_code = SQLITE_OK;
        QString m_message;
    };

    // Result of copying one database into another through the online backup API.
    struct BackupOutcome
    {
        int code = SQLITE_OK;
        QString message;
        bool ok() const { return code == SQLITE_DONE || code == SQLITE_OK; }
    };

    // The destination keeps a write lock from the first step to the end, so the pages land
    // inside one transaction of its own journal: a crash leaves its old content.
    BackupOutcome backup(const SqliteApi& api, Connection& source, Connection& target,
                         const ISqliteFileCopy::Progress& progress)
    {
        BackupOutcome outcome;
        sqlite3_backup* copy = api.sqlite3_backup_init(target.handle(), "main", source.handle(), "main");
        if (!copy) {
            outcome.code = api.sqlite3_extended_errcode(target.handle());
            outcome.message = api.message(target.handle());
            return outcome;
        }
        const qint64 pageSize = source.pageSize();
        int rc = SQLITE_OK;
        do {
            rc = api.sqlite3_backup_step(copy, TSqliteFileCopy::PagesPerStep);
            if ((rc == SQLITE_OK || rc == SQLITE_DONE) && progress) {
                const qint64 total = api.sqlite3_backup_pagecount(copy);
                const qint64 remaining = api.sqlite3_backup_remaining(copy);
                progress((total - remaining) * pageSize, total * pageSize);
            }
        } while (rc == SQLITE_OK);
        // The busy wait of the target connection already ran inside the step; finishing
        // rolls back whatever the step had written.
        const int finished = api.sqlite3_backup_finish(copy);
        if (rc != SQLITE_DONE) {
            outcome.code = rc;
            outcome.message = QString::fromUtf8(api.sqlite3_errstr(rc));
        } else if (finished != SQLITE_OK) {
            outcome.code = finished;
            outcome.message = api.message(target.handle());
        } else {
            outcome.code = SQLITE_DONE;
        }
        return outcome;
    }

    // A unique, empty file in folder for a copy that gets its final name only when whole.
    QString temporaryFileIn(const QString& target)
    {
        const QFileInfo info(target);
        QTemporaryFile file(info.absolutePath() + QLatin1Char('/') + QLatin1Char('.') + info.fileName()
                            + QStringLiteral(".XXXXXX"));
        file.setAutoRemove(false);
        if (!file.open()) {
            throw Exception(QStringLiteral("Não foi possível criar um arquivo na pasta %1.")
                                .arg(QDir::toNativeSeparators(info.absolutePath()))
                            + CR + file.errorString() + CR
                            + QStringLiteral("Verifique se a pasta existe e se há permissão de escrita nela."));
        }
        const QString name = file.fileName();
        file.close();
        return name;
    }

    void removeTemporary(const QString& path)
    {
        QFile::remove(path);
        SafeFile::removeJournals(path);
    }

#ifndef Q_OS_WIN
    // The copy never opens a descriptor of its own on the database file: closing it would drop every
    // POSIX lock this process holds on the file, those of the tool's other connections included, and
    // another program could then write under them. It uses a descriptor SQLite already holds on the
    // file (never closed here) for the kernel's copy, as cp does, or else reads through SQLite's own
    // file handle.
    constexpr qint64 CopyChunk = 4 * 1024 * 1024;

    // A readable descriptor of this process that SQLite opened on the database file; -1 when none.
    int sqliteDescriptorOf(const QString& path)
    {
#ifdef Q_OS_LINUX
        struct stat wanted
        {
        };
        if (::stat(QFile::encodeName(path).constData(), &wanted) != 0) {
            return -1;
        }
        const QStringList descriptors = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
        for (const QString& name : descriptors) {
            bool number = false;
            const int fd = name.toInt(&number);
            struct stat info
            {
            };
            if (!number || ::fstat(fd, &info) != 0 || info.st_dev != wanted.st_dev || info.st_ino != wanted.st_ino) {
                continue;
            }
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0 && (flags & O_ACCMODE) != O_WRONLY) {
                return fd;
            }
        }
#else
        Q_UNUSED(path)
#endif
        return -1;
    }

    // Copies length bytes at offset of the database file to the same offset of another file.
    // False with failure set.
    bool copyRange(sqlite3_file* from, int fromFd, int to, qint64 offset, qint64 length, QByteArray& buffer,
                   QString* failure)
    {
        qint64 done = 0;
#ifdef Q_OS_LINUX
        while (fromFd >= 0 && done < length) {
            off64_t in = offset + done;
            off64_t out = offset + done;
            const ssize_t n = ::copy_file_range(fromFd, &in, to, &out, size_t(length - done), 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break; // not offered here, or a short file: the reads below say which
            }
            done += n;
        }
#else
        Q_UNUSED(fromFd)
#endif
        if (done < length && buffer.size() < std::min(CopyChunk, length - done)) {
            buffer.resize(qsizetype(std::min(CopyChunk, length - done)));
        }
        while (done < length) {
            const int want = int(std::min<qint64>(buffer.size(), length - done));
            const int code = from->pMethods->xRead(from, buffer.data(), want, offset + done);
            if (code != SQLITE_OK) {
                *failure = code == SQLITE_IOERR_SHORT_READ ? QStringLiteral("o arquivo terminou antes do esperado")
                                                           : QStringLiteral("erro de leitura (código %1)").arg(code);
                return false;
            }
            for (qint64 written = 0; written < want;) {
                const ssize_t w = ::pwrite(to, buffer.constData() + written, size_t(want - written),
                                           offset + done + written);
                if (w < 0) {
                    if (errno == EINTR) {
                        continue;
                    }
                    *failure = QString::fromLocal8Bit(std::strerror(errno));
                    return false;
                }
                written += w;
            }
            done += want;
        }
        return true;
    }

    // The file change counter of a database in a rollback-journal mode: every commit changes it.
    bool changeCounter(sqlite3_file* file, quint32* counter)
    {
        unsigned char bytes[4];
        if (file->pMethods->xRead(file, bytes, 4, 24) != SQLITE_OK) {
            return false;
        }
        *counter = quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | bytes[3];
        return true;
    }
#endif

    // The copy of a database in a rollback-journal mode, as fast as cp: the file is copied step by
    // step, each step while a read transaction holds SQLite's shared lock, so no program writes the
    // file during a step; between steps the lock is let go and the voting program can commit. A
    // commit changes the file change counter, and the copy then starts again, as the backup API
    // does. Returns false, having written nothing, when this does not apply (WAL mode, no lock, the
    // file cannot be read, too many restarts): the caller then copies through the backup API.
    // Returns true when it ran; failure is set when writing the copy failed.
    bool copyUnderReadLock(Connection& source, const QString& temporary, const ISqliteFileCopy::Progress& progress,
                           QString* failure)
    {
#ifdef Q_OS_WIN
        Q_UNUSED(source)
        Q_UNUSED(temporary)
        Q_UNUSED(progress)
        Q_UNUSED(failure)
        return false;
#else
        const QString mode = source.journalMode();
        if (mode.isEmpty() || mode == QLatin1String("wal")) {
            return false;
        }
        const qint64 step = qint64(TSqliteFileCopy::PagesPerStep) * source.pageSize();
        sqlite3_file* from = source.file();
        if (!from) {
            return false;
        }
        const int fromFd = sqliteDescriptorOf(source.path());
        const int to = ::open(QFile::encodeName(temporary).constData(), O_WRONLY | O_CLOEXEC);
        bool ran = to >= 0;
        constexpr int MaxRestarts = 50;
        bool whole = false;
        QByteArray buffer; // only when the kernel's copy is not offered; kept across steps
        for (int attempt = 0; ran && !whole && attempt <= MaxRestarts; ++attempt) {
            quint32 first = 0;
            qint64 total = 0;
            qint64 copied = 0;
            bool changed = false;
            while (ran && !changed) {
                // The lock is taken by the first read inside the transaction and kept until its end.
                if (!source.exec(QStringLiteral("begin")) || !source.probe()) {
                    source.exec(QStringLiteral("rollback"));
                    ran = false;
                    break;
                }
                quint32 counter = 0;
                sqlite3_int64 size = 0;
                if (!changeCounter(from, &counter) || from->pMethods->xFileSize(from, &size) != SQLITE_OK) {
                    source.exec(QStringLiteral("commit"));
                    ran = false;
                    break;
                }
                if (copied == 0) {
                    first = counter;
                    total = qint64(size);
                    // A fresh temporary file is empty; only a restart has bytes to drop.
                    if (attempt > 0 && ::ftruncate(to, 0) != 0) {
                        *failure = QString::fromLocal8Bit(std::strerror(errno));
                    }
                } else if (counter != first || qint64(size) != total) {
                    changed = true;
                }
                if (!changed && failure->isEmpty()) {
                    const qint64 length = std::min(step, total - copied);
                    if (copyRange(from, fromFd, to, copied, length, buffer, failure)) {
                        copied += length;
                    }
                }
                source.exec(QStringLiteral("commit"));
                if (!failure->isEmpty()) {
                    break;
                }
                if (!changed) {
                    if (progress) {
                        progress(copied, total);
                    }
                    if (copied >= total) {
                        whole = true;
                        break;
                    }
                }
            }
            if (!failure->isEmpty()) {
                break;
            }
        }
        if (ran && !whole && failure->isEmpty()) {
            ran = false; // written to all the time: the backup API takes over
        }
        if (!ran && to >= 0 && ::ftruncate(to, 0) != 0) {
            // The backup API must start from an empty file, not from a part of this copy.
            *failure = QString::fromLocal8Bit(std::strerror(errno));
            ran = true;
        }
        if (to >= 0) {
            ::close(to);
        }
        return ran;
#endif
    }

    // Writes source's consistent content into a new temporary file beside target and renames it
    // over target once it is flushed. Journals left beside target are removed first: an old hot
    // journal must never be applied to the new file.
    void copyIntoNewFile(const std::shared_ptr<const SqliteApi>& api, Connection& source, const QString& target,
                         const ISqliteFileCopy::Progress& progress)
    {
        const QString temporary = temporaryFileIn(target);
        QString failure;
        if (!copyUnderReadLock(source, temporary, progress, &failure)) {
            Connection copy(api, temporary, SQLITE_OPEN_READWRITE);
            if (!copy.isOpen()) {
                failure = copy.message();
            } else {
                // The temporary file only gets its name when whole: it needs no journal of its own.
                copy.exec(QStringLiteral("pragma journal_mode=off"));
                const BackupOutcome outcome = backup(*api, source, copy, progress);
                if (!outcome.ok()) {
                    failure = isBusy(outcome.code)
                        ? QStringLiteral("o banco de origem está bloqueado por outro programa")
                        : outcome.message;
                }
            }
        }
        QString error;
        if (failure.isEmpty() && !SafeFile::syncFile(temporary)) {
            failure = QStringLiteral("a gravação no disco falhou");
        }
        if (failure.isEmpty() && !SafeFile::removeJournals(target, &error)) {
            failure = error;
        }
        // The removed journals are gone on the disk before the new file takes the name.
        if (failure.isEmpty()) {
            ::syncFolder(QFileInfo(target).absolutePath());
        }
        if (failure.isEmpty() && !SafeFile::renameOver(temporary, target, &error)) {
            failure = error;
        }
        if (!failure.isEmpty()) {
            removeTemporary(temporary);
            throw Exception(QStringLiteral("Não foi possível gravar a cópia %1.").arg(nativeName(target)) + CR
                            + failure);
        }
        ::syncFolder(QFileInfo(target).absolutePath());
    }
} // namespace

std::shared_ptr<ISqliteFileCopy> TSqliteFileCopy::New(const QString& libraryLocation)
{
    return std::make_shared<TSqliteFileCopy>(libraryLocation);
}

TSqliteFileCopy::TSqliteFileCopy(const QString& libraryLocation)
    : m_library(libraryLocation)
{
}

ISqliteFileCopy& TSqliteFileCopy::SetProgress(Progress progress)
{
    m_progress = std::move(progress);
    return *this;
}

ISqliteFileCopy& TSqliteFileCopy::ExportTo(const QString& source, const QString& target)
{
    if (!QFileInfo(source).isFile()) {
        throw Exception(QStringLiteral("O banco de dados %1 não foi encontrado.").arg(nativeName(source)) + CR
                        + QStringLiteral("Nenhuma cópia foi feita."));
    }
    if (!QFileInfo(QFileInfo(target).absolutePath()).isDir()) {
        throw Exception(
            QStringLiteral("A pasta %1 não existe.").arg(QDir::toNativeSeparators(QFileInfo(target).absolutePath()))
            + CR + QStringLiteral("Nenhuma cópia foi feita."));
    }
    const auto api = SqliteApi::load(m_library);
    // Read-write, so that a hot journal the voting program left is rolled back before reading.
    Connection from(api, source, SQLITE_OPEN_READWRITE);
    if (!from.isOpen() || !from.probe()) {
        throw Exception(QStringLiteral("Não foi possível ler o banco de dados %1.").arg(nativeName(source)) + CR
                        + from.message());
    }
    copyIntoNewFile(api, from, target, m_progress);
    return *this;
}

ISqliteFileCopy& TSqliteFileCopy::SafetyCopy(const QString& source, const QString& target)
{
    if (!QFileInfo(source).isFile()) {
        throw Exception(QStringLiteral("O banco de dados %1 não foi encontrado.").arg(nativeName(source)));
    }
    const auto api = SqliteApi::load(m_library);
    Connection from(api, source, SQLITE_OPEN_READWRITE);
    if (!from.isOpen() || !from.probe()) {
        if (!isNotADatabase(from.code())) {
            throw Exception(QStringLiteral("Não foi possível ler o banco de dados %1.").arg(nativeName(source)) + CR
                            + from.message());
        }
        // A damaged database still deserves its copy: keep its bytes as they are.
        QString error;
        if (!SafeFile::copyFile(source, target, &error)) {
            throw Exception(QStringLiteral("Não foi possível gravar a cópia %1.").arg(nativeName(target)) + CR + error);
        }
        return *this;
    }
    copyIntoNewFile(api, from, target, m_progress);
    return *this;
}

ISqliteFileCopy& TSqliteFileCopy::CheckReadOnly(const QString& file, const QString& statement)
{
    const auto api = SqliteApi::load(m_library);
    Connection connection(api, file, SQLITE_OPEN_READONLY);
    if (!connection.isOpen() || !connection.exec(statement)) {
        throw Exception(QStringLiteral("O arquivo %1 não é um banco de dados da Vavo Dizoviz.").arg(nativeName(file))
                        + CR + connection.message());
    }
    return *this;
}

bool TSqliteFileCopy::RestoreFrom(const QString& picked, const QString& current)
{
    if (!QFileInfo(picked).isFile()) {
        throw Exception(QStringLiteral("O arquivo %1 não foi encontrado.").arg(nativeName(picked)));
    }
    if (SameFile(picked, current)) {
        return false;
    }
    const auto api = SqliteApi::load(m_library);
    Connection from(api, picked, SQLITE_OPEN_READONLY);
    if (!from.isOpen() || !from.probe()) {
        throw Exception(QStringLiteral("Não foi possível ler o arquivo %1.").arg(nativeName(picked)) + CR
                        + from.message());
    }
    if (!QFileInfo::exists(current)) {
        copyIntoNewFile(api, from, current, m_progress);
        return true;
    }
    Connection into(api, current, SQLITE_OPEN_READWRITE);
    if (into.isOpen()) {
        // Full sync: the journal is on the disk before the database's pages are overwritten.
        into.exec(QStringLiteral("pragma synchronous=full"));
        // Every spill of a full page cache syncs the journal twice: the default cache (2 MB) makes
        // that a thousand syncs for 1 GB. A larger cache keeps them to a few dozen.
        into.exec(QStringLiteral("pragma cache_size=-%1").arg(TSqliteFileCopy::RestoreCacheKiB));
    }
    if (!into.isOpen() || !into.probe()) {
        if (isBusy(into.code())) {
            throw Exception(busyMessage());
        }
        if (!isNotADatabase(into.code())) {
            throw Exception(QStringLiteral("Não foi possível abrir o banco de dados %1.").arg(nativeName(current)) + CR
                            + into.message());
        }
        // SQLite cannot open the current file: nothing of it can be kept by a transaction,
        // so a whole new file takes its place (its safety copy was made before).
        copyIntoNewFile(api, from, current, m_progress);
        return true;
    }
    const BackupOutcome outcome = backup(*api, from, into, m_progress);
    if (isBusy(outcome.code)) {
        throw Exception(busyMessage());
    }
    if (!outcome.ok()) {
        throw Exception(QStringLiteral("Não foi possível substituir o banco de dados %1; ele continua como estava.")
                            .arg(nativeName(current))
                        + CR + outcome.message);
    }
    return true;
}

bool TSqliteFileCopy::SameFile(const QString& a, const QString& b)
{
    const QFileInfo first(a);
    const QFileInfo second(b);
    if (!first.exists() || !second.exists()) {
        return false;
    }
    if (first.canonicalFilePath() == second.canonicalFilePath()) {
        return true;
    }
#ifndef Q_OS_WIN
    // Hard links have different names and one content.
    struct stat one
    {
    };
    struct stat two
    {
    };
    if (::stat(QFile::encodeName(a).constData(), &one) == 0 && ::stat(QFile::encodeName(b).constData(), &two) == 0) {
        return one.st_dev == two.st_dev && one.st_ino == two.st_ino;
    }
#endif
    return false;
}

namespace SafeFile {
    bool syncFile(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite)) {
            return false;
        }
#ifdef Q_OS_WIN
        return ::_commit(file.handle()) == 0;
#else
        return ::fsync(file.handle()) == 0;
#endif
    }

    bool renameOver(const QString& source, const QString& target, QString* errorText)
    {
#ifdef Q_OS_WIN
        const bool ok = ::MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(source).utf16()),
                                      reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(target).utf16()),
                                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (!ok && errorText) {
            *errorText = QStringLiteral("não foi possível renomear o arquivo (erro %1)").arg(::GetLastError());
        }
        return ok;
#else
        if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0) {
            return true;
        }
        if (errorText) {
            *errorText = QString::fromLocal8Bit(std::strerror(errno));
        }
        return false;
#endif
    }

    bool removeJournals(const QString& database, QString* errorText)
    {
        for (const char* suffix : { "-journal", "-wal", "-shm" }) {
            const QString name = database + QLatin1String(suffix);
            if (QFileInfo::exists(name) && !QFile::remove(name)) {
                if (errorText) {
                    *errorText = QStringLiteral("não foi possível apagar o arquivo %1").arg(nativeName(name));
                }
                return false;
            }
        }
        return true;
    }

    bool copyFile(const QString& source, const QString& target, QString* errorText)
    {
        QFile from(source);
        if (!from.open(QIODevice::ReadOnly)) {
            if (errorText) {
                *errorText = from.errorString();
            }
            return false;
        }
        QSaveFile to(target);
        if (!to.open(QIODevice::WriteOnly)) {
            if (errorText) {
                *errorText = to.errorString();
            }
            return false;
        }
        while (!from.atEnd()) {
            const QByteArray chunk = from.read(1 << 20);
            if (chunk.isEmpty() && from.error() != QFileDevice::NoError) {
                if (errorText) {
                    *errorText = from.errorString();
                }
                to.cancelWriting();
                return false;
            }
            if (to.write(chunk) != chunk.size()) {
                break;
            }
        }
        // QSaveFile flushes the temporary file to the disk before it renames it.
        if (!to.commit()) {
            if (errorText) {
                *errorText = to.errorString();
            }
            return false;
        }
        ::syncFolder(QFileInfo(target).absolutePath());
        return true;
    }
} // namespace SafeFile

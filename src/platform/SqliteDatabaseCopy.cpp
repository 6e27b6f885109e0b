#include "platform/SqliteDatabaseCopy.h"

#include "base/AtomicFile.h"
#include "base/Exception.h"
#include "base/SystemReason.h"
#include "platform/SqliteConnection.h"
#include "platform/SqliteFastCopy.h"
#include "platform/SqliteFileSwap.h"
#include "platform/StepPacer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>

using Platform::SqliteApi;
using Platform::SqliteConnection;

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

    // What a failure to open or read the database begins with.
    QString unreadable(const QString& database)
    {
        return QStringLiteral("Não foi possível ler o banco de dados %1.").arg(nativeName(database)) + CR;
    }

    QString notWritten(const QString& target)
    {
        return QStringLiteral("Não foi possível gravar a cópia %1.").arg(nativeName(target)) + CR;
    }

    // The refused copy, why, and what to do when the cause is one to fix in the target's folder.
    QString notWritten(const QString& target, const QString& failure)
    {
        const QString remedy = SystemReason::remedy(failure, QFileInfo(target).absolutePath());
        return notWritten(target) + failure + (remedy.isEmpty() ? QString() : CR + remedy);
    }

    // Removes the journals SQLite may keep beside a database: an old hot journal must never be
    // applied to a new file. Empty text, or what failed.
    QString removeJournals(const QString& database)
    {
        for (const char* suffix : { "-journal", "-wal", "-shm" }) {
            const QString name = database + QLatin1String(suffix);
            if (QFileInfo::exists(name) && !QFile::remove(name)) {
                return QStringLiteral("não foi possível apagar o arquivo %1").arg(nativeName(name));
            }
        }
        return {};
    }

    // Result of copying one database into another through the online backup API.
    struct BackupOutcome
    {
        int code = SQLITE_OK;
        QString message;
        bool ok() const { return code == SQLITE_DONE || code == SQLITE_OK; }
        bool busy() const { return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED; }
    };

    // The destination keeps a write lock from the first step to the end, so the pages land
    // inside one transaction of its own journal: a crash leaves its old content. whileLocked, when
    // given, runs once that lock is held and before a page is written; what it throws ends the
    // backup with the destination unchanged.
    BackupOutcome backup(SqliteConnection& source, SqliteConnection& target, const IDatabaseCopy::Progress& progress,
                         const std::function<void()>& whileLocked = {})
    {
        const SqliteApi& api = source.api();
        BackupOutcome outcome;
        sqlite3_backup* copy = api.sqlite3_backup_init(target.handle(), "main", source.handle(), "main");
        if (!copy) {
            outcome.code = api.sqlite3_extended_errcode(target.handle());
            outcome.message = api.message(target.handle());
            return outcome;
        }
        const qint64 pageSize = source.pageSize();
        // In WAL mode one read transaction across every step keeps one snapshot: the voting
        // program's commits then never restart the copy, and it never waits for the copy either.
        const bool snapshot = source.journalMode() == QLatin1String("wal") && source.beginRead();
        // A slow disk gets fewer pages per step: the progress still comes many times a second.
        constexpr int SmallestStep = 16;
        Platform::StepPacer pacer(TSqliteDatabaseCopy::PagesPerStep, SmallestStep);
        int rc = SQLITE_OK;
        if (whileLocked) {
            // A step of no page takes the destination's lock and writes nothing.
            rc = api.sqlite3_backup_step(copy, 0);
            if (rc == SQLITE_OK) {
                try {
                    whileLocked();
                } catch (...) {
                    api.sqlite3_backup_finish(copy);
                    if (snapshot) {
                        source.tryExec(QStringLiteral("commit"));
                    }
                    throw;
                }
            }
        }
        while (rc == SQLITE_OK) {
            pacer.start();
            rc = api.sqlite3_backup_step(copy, int(pacer.size()));
            pacer.done();
            if ((rc == SQLITE_OK || rc == SQLITE_DONE) && progress) {
                const qint64 total = api.sqlite3_backup_pagecount(copy);
                const qint64 remaining = api.sqlite3_backup_remaining(copy);
                progress((total - remaining) * pageSize, total * pageSize);
            }
        }
        // The busy wait of the target connection already ran inside the step; finishing
        // rolls back whatever the step had written.
        const int finished = api.sqlite3_backup_finish(copy);
        if (snapshot) {
            source.tryExec(QStringLiteral("commit"));
        }
        if (rc != SQLITE_DONE) {
            outcome.code = rc;
            outcome.message = api.codeMessage(rc);
        } else if (finished != SQLITE_OK) {
            outcome.code = finished;
            outcome.message = api.message(target.handle());
        } else {
            outcome.code = SQLITE_DONE;
        }
        return outcome;
    }

    // Writes source's consistent content into a new temporary file beside target and gives it
    // target's name once it is flushed, after the journals left beside target are gone.
    // How a finished copy takes its name.
    enum class Naming
    {
        ReplaceTarget,
        NeverReplace // a safety copy: a taken name gets -2, -3, ...
    };

    const QStringList Journals { QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm") };

    // Gives the whole temporary file its name; returns the name given.
    QString giveName(const QString& temporary, const QString& target, Naming naming)
    {
        if (naming == Naming::NeverReplace) {
            return AtomicFile::commitAsNew(temporary, target, Journals);
        }
        AtomicFile::commit(temporary, target);
        return target;
    }

    QString copyIntoNewFile(const std::shared_ptr<const SqliteApi>& api, SqliteConnection& source, const QString& target,
                            const IDatabaseCopy::Progress& progress, Naming naming = Naming::ReplaceTarget)
    {
        const QString temporary = AtomicFile::temporaryBeside(target);
        const qint64 stepBytes = qint64(TSqliteDatabaseCopy::PagesPerStep) * source.pageSize();
        QString failure;
        if (!Platform::copyUnderReadLock(source, temporary, stepBytes, progress, &failure)) {
            try {
                SqliteConnection copy(api, temporary, SQLITE_OPEN_READWRITE);
                // The temporary file only gets its name when whole: it needs no journal of its own.
                copy.tryExec(QStringLiteral("pragma journal_mode=off"));
                const BackupOutcome outcome = backup(source, copy, progress);
                if (!outcome.ok()) {
                    // A lock is already told in Portuguese first by the engine's layer.
                    failure = outcome.message;
                }
            } catch (const SqliteConnection::Failure& opened) {
                failure = opened.engineMessage;
            }
        }
        // A name never replaced has no journal of its own to drop (one with journals is skipped).
        if (failure.isEmpty() && naming == Naming::ReplaceTarget) {
            failure = removeJournals(target);
        }
        try {
            if (!failure.isEmpty()) {
                throw Exception(failure);
            }
            // The removed journals are gone on the disk before the new file takes the name.
            AtomicFile::syncFolder(QFileInfo(target).absolutePath());
            return giveName(temporary, target, naming);
        } catch (const Exception& e) {
            QFile::remove(temporary);
            removeJournals(temporary);
            throw Exception(notWritten(target, e.message()));
        }
    }
} // namespace

std::shared_ptr<IDatabaseCopy> TSqliteDatabaseCopy::New(const QString& database, const QString& libraryLocation)
{
    return std::make_shared<TSqliteDatabaseCopy>(database, libraryLocation);
}

TSqliteDatabaseCopy::TSqliteDatabaseCopy(const QString& database, const QString& libraryLocation)
    : m_database(database)
    , m_library(libraryLocation)
{
}

IDatabaseCopy& TSqliteDatabaseCopy::SetProgress(Progress progress)
{
    m_progress = std::move(progress);
    return *this;
}

TSqliteDatabaseCopy& TSqliteDatabaseCopy::SetSafetyCopyProgress(Progress progress)
{
    m_safetyCopyProgress = std::move(progress);
    return *this;
}

IDatabaseCopy& TSqliteDatabaseCopy::ExportTo(const QString& target)
{
    if (!QFileInfo(m_database).isFile()) {
        throw Exception(QStringLiteral("O banco de dados %1 não foi encontrado.").arg(nativeName(m_database)) + CR
                        + QStringLiteral("Nenhuma cópia foi feita."));
    }
    if (!QFileInfo(QFileInfo(target).absolutePath()).isDir()) {
        throw Exception(
            QStringLiteral("A pasta %1 não existe.").arg(QDir::toNativeSeparators(QFileInfo(target).absolutePath()))
            + CR + QStringLiteral("Nenhuma cópia foi feita."));
    }
    const auto api = SqliteApi::load(m_library);
    // Read-write, so that a hot journal the voting program left is rolled back before reading.
    SqliteConnection from(api, m_database, SQLITE_OPEN_READWRITE, unreadable(m_database));
    from.probe();
    copyIntoNewFile(api, from, target, m_progress);
    return *this;
}

QString TSqliteDatabaseCopy::SafetyCopy(const QString& target)
{
    if (!QFileInfo(m_database).isFile()) {
        throw Exception(QStringLiteral("O banco de dados %1 não foi encontrado.").arg(nativeName(m_database)));
    }
    const auto api = SqliteApi::load(m_library);
    std::unique_ptr<SqliteConnection> from;
    try {
        from = std::make_unique<SqliteConnection>(api, m_database, SQLITE_OPEN_READWRITE, unreadable(m_database));
        from->probe();
    } catch (const SqliteConnection::Failure& failure) {
        if (!failure.notADatabase()) {
            throw;
        }
        // A damaged database still deserves its copy: keep its bytes as they are.
        const QString temporary = AtomicFile::temporaryBeside(target);
        try {
            AtomicFile::copy(m_database, temporary);
            return giveName(temporary, target, Naming::NeverReplace);
        } catch (const Exception& e) {
            QFile::remove(temporary);
            throw Exception(notWritten(target, e.message()));
        }
    }
    return copyIntoNewFile(api, *from, target, safetyCopyProgress(), Naming::NeverReplace);
}

bool TSqliteDatabaseCopy::RestoreFrom(const QString& picked)
{
    return restore(picked, {});
}

bool TSqliteDatabaseCopy::restore(const QString& picked, const QString& safetyCopy, QString* keptAs)
{
    if (!QFileInfo(picked).isFile()) {
        throw Exception(QStringLiteral("O arquivo %1 não foi encontrado.").arg(nativeName(picked)));
    }
    if (SameFile(picked, m_database)) {
        return false;
    }
    const auto api = SqliteApi::load(m_library);
    SqliteConnection from(api, picked, SQLITE_OPEN_READONLY,
                          QStringLiteral("Não foi possível ler o arquivo %1.").arg(nativeName(picked)) + CR);
    from.probe();
    if (!QFileInfo::exists(m_database)) {
        copyIntoNewFile(api, from, m_database, m_progress);
        return true;
    }
    std::unique_ptr<SqliteConnection> into;
    QString mode;
    try {
        into = std::make_unique<SqliteConnection>(api, m_database, SQLITE_OPEN_READWRITE);
        // Full sync: the journal is on the disk before the database's pages are overwritten.
        into->tryExec(QStringLiteral("pragma synchronous=full"));
        // Every spill of a full page cache syncs the journal twice: the default cache (2 MB) makes
        // that a thousand syncs for 1 GB. A larger cache keeps them to a few dozen.
        into->tryExec(QStringLiteral("pragma cache_size=-%1").arg(RestoreCacheKiB));
        into->probe();
        mode = into->journalMode();
    } catch (const SqliteConnection::Failure& failure) {
        if (failure.busy()) {
            throw Exception(busyMessage());
        }
        if (!failure.notADatabase()) {
            throw Exception(QStringLiteral("Não foi possível abrir o banco de dados %1.").arg(nativeName(m_database))
                            + CR + failure.engineMessage);
        }
        // SQLite cannot open the current file (so nobody can write to it): nothing of it can be
        // kept by a transaction, so its bytes are kept and a whole new file takes its place.
        if (!safetyCopy.isEmpty()) {
            const QString kept = SafetyCopy(safetyCopy);
            if (keptAs) {
                *keptAs = kept;
            }
        }
        copyIntoNewFile(api, from, m_database, m_progress);
        return true;
    }
    // The safety copy is read while the restore already holds the database's write lock: no vote
    // can be committed between the copy and the replacement, so every vote is in one or the other.
    QString kept;
    std::function<void()> keep;
    if (!safetyCopy.isEmpty()) {
        keep = [&] {
            if (mode == QLatin1String("wal")) {
                // Readers still get in; with the write lock held here, they see the last commit.
                SqliteConnection reader(api, m_database, SQLITE_OPEN_READWRITE, unreadable(m_database));
                kept = copyIntoNewFile(api, reader, safetyCopy, safetyCopyProgress(), Naming::NeverReplace);
                return;
            }
            // The restore's exclusive lock keeps everybody out: the file itself is the whole database.
            const QString temporary = AtomicFile::temporaryBeside(safetyCopy);
            QString failure;
            try {
                if (!Platform::copyHeldDatabase(*into, temporary, safetyCopyProgress(), &failure)) {
                    throw Exception(failure);
                }
                kept = giveName(temporary, safetyCopy, Naming::NeverReplace);
            } catch (const Exception& e) {
                QFile::remove(temporary);
                throw Exception(notWritten(safetyCopy, e.message()));
            }
        };
    }
    const BackupOutcome outcome = backup(from, *into, m_progress, keep);
    if (keptAs) {
        *keptAs = kept;
    }
    if (outcome.busy()) {
        throw Exception(busyMessage());
    }
    if (!outcome.ok()) {
        const QString remedy = SystemReason::remedy(outcome.message, QFileInfo(m_database).absolutePath());
        throw Exception(QStringLiteral("Não foi possível substituir o banco de dados %1; ele continua como estava.")
                            .arg(nativeName(m_database))
                        + CR + outcome.message + (remedy.isEmpty() ? QString() : CR + remedy));
    }
    return true;
}

TSqliteDatabaseCopy::Replaced TSqliteDatabaseCopy::ReplaceWith(const QString& ownFile, const QString& safetyCopy)
{
    if (!QFileInfo::exists(m_database)) {
        RestoreFrom(ownFile);
        return {};
    }
    QString kept;
    // The rename keeps the old file as the safety copy by a hard link made under the lease. A hard
    // link only joins names on one file system: elsewhere a copy made before the lease would miss a
    // vote committed between the copy and the lease, so the copy is made under the restore's lock.
    const bool linkable = Platform::sameMount(QFileInfo(safetyCopy).absolutePath(), QFileInfo(m_database).absolutePath());
    QString warning;
    if (linkable
        && Platform::swapInWhenAlone(SqliteApi::load(m_library), m_database, ownFile, safetyCopy, m_progress, &warning,
                                     &kept)) {
        return { Route::Renamed, warning, kept };
    }
    // Another program has the database open and may commit a vote at any moment: the copy is made
    // under the restore's lock, so that it holds everything the restore replaces.
    restore(ownFile, safetyCopy, &kept);
    return { Route::Journaled, {}, kept };
}

bool TSqliteDatabaseCopy::SameFile(const QString& a, const QString& b)
{
    std::error_code error;
    // Follows links and compares the files themselves, so hard links count as one file.
    return std::filesystem::equivalent(std::filesystem::path(a.toStdU16String()),
                                       std::filesystem::path(b.toStdU16String()), error)
        && !error;
}

void CheckReadOnly(const QString& file, const QString& statement, const QString& libraryLocation)
{
    SqliteConnection connection(SqliteApi::load(libraryLocation), file, SQLITE_OPEN_READONLY,
                                QStringLiteral("O arquivo %1 não é um banco de dados da Vavo Dizoviz.").arg(nativeName(file))
                                    + CR);
    connection.exec(statement);
}

#include "platform/SqlitePickedFile.h"

#include "base/AtomicFile.h"
#include "base/Exception.h"
#include "base/SystemReason.h"
#include "platform/SqliteConnection.h"
#include "platform/SqliteLocks.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using Platform::SqliteApi;
using Platform::SqliteConnection;

namespace {
    const QChar CR(13);
    // What SQLite keeps beside a database and needs to read it as its writer left it.
    const char* const Companions[] = { "-journal", "-wal" };

    QString nativeName(const QString& path)
    {
        return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    }

    void removeCopy(const QString& copy)
    {
        for (const char* suffix : { "", "-journal", "-wal", "-shm" }) {
            QFile::remove(copy + QLatin1String(suffix));
        }
    }

    // What changes in a database file and its WAL when a program commits to it: sizes, times, the
    // database's change counter (header bytes 24..27, rollback journal) and the WAL's header (a WAL
    // started again), and whether a -shm file is there (a program opened the WAL). The journal is
    // left out: under the shared lock a writer's journal only holds pages as the file still has them.
    QByteArray fileState(const QString& database)
    {
        QByteArray state;
        const auto add = [&](const QString& name, qint64 offset, qint64 length) {
            const QFileInfo info(name);
            state += QByteArray::number(info.exists()) + ' ' + QByteArray::number(info.size()) + ' '
                + QByteArray::number(info.lastModified().toMSecsSinceEpoch()) + ' ';
            QFile file(name);
            if (file.open(QIODevice::ReadOnly) && file.seek(offset)) {
                state += file.read(length).toHex();
            }
            state += '|';
        };
        add(database, 24, 4);
        add(database + QStringLiteral("-wal"), 0, 32);
        // Readers write the -shm file too: only whether it is there counts.
        state += QByteArray::number(QFileInfo::exists(database + QStringLiteral("-shm")));
        return state;
    }

    // VM instructions between two looks at the clock: cheap, and a few milliseconds apart at most.
    constexpr int StepsPerClockLook = 10000;

    int budgetSpent(void* deadline)
    {
        return static_cast<const QDeadlineTimer*>(deadline)->hasExpired() ? 1 : 0;
    }

    // The picked file's schema is someone else's code: no view, trigger or schema function of it
    // runs, and no statement may change the schema behind SQLite's back.
    void distrust(const SqliteApi& api, SqliteConnection& copy)
    {
        sqlite3* db = copy.handle();
        api.sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        api.sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        api.sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
        api.sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
        copy.exec(QStringLiteral("pragma trusted_schema=OFF"));
    }

    // The checks themselves, on a copy opened and distrusted.
    void checkSteps(SqliteConnection& copy, const QString& refused, const QString& remedy, const QString& statement)
    {
        copy.probe();
        // The restore copies pages: a WAL is folded in here, and the copy's header then names a
        // rollback journal, which leaves the database's own mode alone.
        const QString journalRefused = refused + QStringLiteral("não foi possível ler o arquivo de journal que está ao lado dele.") + CR;
        try {
            if (copy.text(QStringLiteral("pragma journal_mode=delete")) != QLatin1String("delete")) {
                throw Exception(journalRefused + copy.message() + CR + remedy);
            }
        } catch (const SqliteConnection::Failure& failure) {
            throw Exception(journalRefused + failure.engineMessage + CR + remedy);
        }
        qint64 pages = 0; // unreadable: as good as none
        try {
            pages = copy.text(QStringLiteral("pragma page_count")).toLongLong();
        } catch (const SqliteConnection::Failure&) {
        }
        const qint64 fileSize = QFileInfo(copy.path()).size();
        if (pages <= 0 || pages * copy.pageSize() > fileSize) {
            throw Exception(refused
                            + QStringLiteral("o arquivo está incompleto ou danificado (o cabeçalho indica %1 páginas, "
                                             "mas o arquivo só comporta %2).")
                                  .arg(pages)
                                  .arg(fileSize / qMax<qint64>(1, copy.pageSize()))
                            + CR + remedy);
        }
        QString integrity;
        try {
            integrity = copy.text(QStringLiteral("pragma integrity_check"));
        } catch (const SqliteConnection::Failure& failure) {
            integrity = failure.engineMessage;
        }
        if (integrity != QLatin1String("ok")) {
            throw Exception(refused + QStringLiteral("ele está danificado.") + CR
                            + (integrity.isNull() ? copy.message() : integrity) + CR + remedy);
        }
        // The tables the check reads must be tables: a view there is a query the file chose.
        for (const QVariant& view :
             copy.column(QStringLiteral("select name from sqlite_master where type = 'view'"))) {
            const QRegularExpression named(
                QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(view.toString())),
                QRegularExpression::CaseInsensitiveOption);
            if (statement.contains(named)) {
                throw Exception(refused
                                + QStringLiteral("a tabela %1 é uma visão (view), não uma tabela.").arg(view.toString())
                                + CR + remedy);
            }
        }
        copy.exec(statement);
    }

    // Refuses, naming picked, a copy that fails SQLite's checks or on which statement fails.
    void checkCopy(const std::shared_ptr<const SqliteApi>& api, const QString& picked, const QString& copyPath,
                   const QString& statement, std::chrono::milliseconds budget)
    {
        const QString refused = QStringLiteral("O arquivo %1 não foi importado: ").arg(nativeName(picked));
        const QString remedy = QStringLiteral("Escolha outro backup desta eleição, por exemplo um da pasta backup.");
        const QString notElection = TSqlitePickedFile::NotAnElection(picked) + CR;
        // Every statement below stops when the budget is spent, whatever the file makes it do
        // (declared first: it outlives the connection that looks at it).
        QDeadlineTimer deadline(budget);
        SqliteConnection copy(api, copyPath, SQLITE_OPEN_READWRITE, notElection);
        distrust(*api, copy);
        api->sqlite3_progress_handler(copy.handle(), StepsPerClockLook, budgetSpent, &deadline);
        try {
            checkSteps(copy, refused, remedy, statement);
        } catch (const Exception&) {
            // Whatever the interrupted step made of it, the budget is the reason.
            if (deadline.hasExpired()) {
                throw Exception(refused
                                + QStringLiteral("a verificação passou de %1 segundos sem terminar; o arquivo "
                                                 "pode ter sido feito para travar o programa.")
                                      .arg(budget.count() / 1000.0)
                                + CR + remedy);
            }
            throw;
        }
    }
} // namespace

TSqlitePickedFile::TSqlitePickedFile(const QString& picked, const QString& workFolder, const Progress& progress)
    : m_picked(picked)
{
    if (!QFileInfo(picked).isFile()) {
        throw Exception(QStringLiteral("O arquivo %1 não foi encontrado.").arg(nativeName(picked)) + CR
                        + QStringLiteral("Verifique se ele ainda existe e escolha-o novamente."));
    }
    const QString remedy = QStringLiteral("Feche o programa que está usando esse arquivo e tente novamente.");
    // No program commits to the file while its bytes are copied: a commit in the middle would leave
    // the copy with pages of two versions, which SQLite's checks cannot tell from a whole file.
    const Platform::SqliteReadLock lock(picked);
    if (lock.state() == Platform::SqliteReadLock::State::Busy) {
        throw Exception(QStringLiteral("O arquivo %1 está sendo alterado por outro programa e não foi importado.")
                            .arg(nativeName(picked))
                        + CR + remedy);
    }
    // What the lock cannot stop (no lock on this system, a program that opens the WAL only now) is
    // found by a second look once the copy is made.
    const QByteArray unchanged = fileState(picked);
    m_copy = AtomicFile::temporaryBeside(workFolder + QStringLiteral("/importacao.sqlite"));
    // One measure for the file and its journal together.
    qint64 total = QFileInfo(picked).size();
    try {
        QStringList suffixes { QString() };
        for (const char* suffix : Companions) {
            if (QFileInfo(picked + QLatin1String(suffix)).isFile()) {
                suffixes << QLatin1String(suffix);
                total += QFileInfo(picked + QLatin1String(suffix)).size();
            }
        }
        qint64 before = 0;
        for (const QString& suffix : suffixes) {
            AtomicFile::Progress step;
            if (progress) {
                step = [&](qint64 done, qint64) { progress(before + done, qMax(total, before + done)); };
            }
            AtomicFile::copy(picked + suffix, m_copy + suffix, AtomicFile::BytesOnly, step);
            before += QFileInfo(m_copy + suffix).size();
        }
        if (fileState(picked) != unchanged) {
            throw Exception(QStringLiteral("O arquivo %1 foi alterado por outro programa enquanto era lido e não foi "
                                           "importado.")
                                .arg(nativeName(picked))
                            + CR + remedy);
        }
    } catch (const AtomicFile::WriteFailed& failure) {
        removeCopy(m_copy);
        // The private copy's name means nothing to the user: the picked file is named, and the folder to fix.
        const QString folder = QFileInfo(m_copy).absolutePath();
        const QString whatToDo = SystemReason::remedy(failure.reason(), folder, total);
        throw Exception(
            QStringLiteral("O arquivo %1 não foi importado: não foi possível copiá-lo para a pasta %2, "
                           "onde ele é verificado antes de substituir o banco de dados. Nada foi alterado.")
                .arg(nativeName(picked), nativeName(folder))
            + CR + failure.reason() + CR
            + (whatToDo.isEmpty() ? QStringLiteral("Corrija o problema indicado acima e tente novamente.") : whatToDo));
    } catch (...) {
        removeCopy(m_copy);
        throw;
    }
}

TSqlitePickedFile::~TSqlitePickedFile()
{
    removeCopy(m_copy);
}

QString TSqlitePickedFile::NotAnElection(const QString& picked)
{
    return QStringLiteral("O arquivo %1 não é um banco de dados da Vavo Dizoviz.").arg(nativeName(picked));
}

void TSqlitePickedFile::Check(const QString& statement, const QString& libraryLocation)
{
    checkCopy(SqliteApi::load(libraryLocation), m_picked, m_copy, statement, m_budget);
}

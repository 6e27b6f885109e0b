#include "platform/SqliteFileSwap.h"

#include "base/AtomicFile.h"
#include "base/Exception.h"
#include "base/FileSync.h"
#include "platform/FileHolders.h"
#include "platform/SqliteConnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <filesystem>
#include <system_error>

namespace Platform {
    namespace {
        const QChar CR(13);
        const QStringList Journals { QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm") };

        QString nativeName(const QString& path)
        {
            return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
        }

        // A journal beside a file would be applied to, or lost from, whatever carries its name next.
        bool hasJournal(const QString& file)
        {
            return QFileInfo::exists(file + QLatin1String("-journal")) || QFileInfo::exists(file + QLatin1String("-wal"));
        }

        // A plain file (a link would be replaced by the rename, not the file it names) in folder.
        bool plainFileIn(const QString& file, const QString& folder)
        {
            const QFileInfo info(file);
            return info.isFile() && !info.isSymLink() && QDir(info.absolutePath()).canonicalPath() == folder;
        }
    } // namespace

    bool sameMount(const QString& a, const QString& b)
    {
        const QStorageInfo first(a);
        const QStorageInfo second(b);
        return first.isValid() && second.isValid() && first.rootPath() == second.rootPath();
    }

    bool swapInWhenAlone(const std::shared_ptr<const SqliteApi>& api, const QString& database,
                         const QString& replacement, const QString& safetyCopy,
                         const IDatabaseCopy::Progress& progress, QString* keptAs)
    {
        const QString folder = QDir(QFileInfo(database).absolutePath()).canonicalPath();
        if (folder.isEmpty() || !plainFileIn(database, folder) || !plainFileIn(replacement, folder)
            || hasJournal(replacement)) {
            return false;
        }
        // A first look before any lock: a database in use goes to the journaled path at once,
        // without waiting for its lock.
        if (!onlyThisProcessHolds(database, 0)) {
            return false;
        }
        // The read rolls back a hot journal a crashed writer left, so the old file is whole.
        std::unique_ptr<SqliteConnection> into;
        try {
            into = std::make_unique<SqliteConnection>(api, database, SQLITE_OPEN_READWRITE);
            into->probe();
        } catch (const SqliteConnection::Failure&) {
            return false;
        }
        const QString mode = into->journalMode();
        if (mode.isEmpty() || mode == QLatin1String("wal") || !into->tryExec(QStringLiteral("begin exclusive"))) {
            return false;
        }
        // Closing the handle rolls the empty transaction back on every way out. Nobody can write
        // now, and the look is taken again: the only descriptor is this connection's.
        sqlite3_file* file = into->file();
        if (!file || hasJournal(database) || !onlyThisProcessHolds(database, 1)) {
            return false;
        }
        // The old file's pages reach the disk before it becomes the safety copy.
        if (file->pMethods->xSync(file, SQLITE_SYNC_FULL) != SQLITE_OK) {
            return false;
        }
        // The new file takes the old one's mode and is on the disk before it takes the name.
        if (!FileSync::takeMode(replacement, database).isEmpty() || !FileSync::file(replacement).isEmpty()) {
            return false;
        }
        QString kept;
        if (!safetyCopy.isEmpty()) {
            // Throws when the name cannot be made: without the safety copy nothing is replaced.
            kept = AtomicFile::linkAsNew(database, safetyCopy, Journals);
            if (kept.isEmpty()) {
                return false; // no hard link here: the caller copies
            }
        }
        std::error_code error;
        std::filesystem::rename(std::filesystem::path(replacement.toStdU16String()),
                                std::filesystem::path(database.toStdU16String()), error);
        if (error) {
            // The journaled restore that follows writes into the old file: it must not stay the
            // safety copy too.
            if (!kept.isEmpty() && !QFile::remove(kept)) {
                throw Exception(QStringLiteral("Não foi possível substituir o banco de dados %1; ele continua como "
                                               "estava.")
                                    .arg(nativeName(database))
                                + CR + QString::fromLocal8Bit(error.message()) + CR
                                + QStringLiteral("A cópia de segurança está em %1.").arg(nativeName(kept)));
            }
            return false;
        }
        AtomicFile::syncFolder(folder);
        if (keptAs) {
            *keptAs = kept;
        }
        if (progress) {
            const qint64 size = QFileInfo(database).size();
            progress(size, size);
        }
        return true;
    }
} // namespace Platform

#include "platform/SqliteFileSwap.h"

#include "base/AtomicFile.h"
#include "base/Exception.h"
#include "base/FileSync.h"
#include "base/SystemReason.h"
#include "platform/FileLease.h"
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

    QString reopenedOldFile(const QString& database)
    {
        return QStringLiteral("O backup foi carregado, mas um programa abriu o banco de dados %1 durante a troca "
                              "e pode ter ficado com a eleição antiga.")
                   .arg(nativeName(database))
            + CR
            + QStringLiteral("Feche a Vavo Dizoviz (botão \"Encerrar Todas\") e abra-a novamente antes de continuar.");
    }

    bool swapInWhenAlone(const std::shared_ptr<const SqliteApi>& api, const QString& database,
                         const QString& replacement, const QString& safetyCopy,
                         const IDatabaseCopy::Progress& progress, QString* warning, QString* keptAs)
    {
        const QString folder = QDir(QFileInfo(database).absolutePath()).canonicalPath();
        if (folder.isEmpty() || !plainFileIn(database, folder) || !plainFileIn(replacement, folder)
            || hasJournal(replacement)) {
            return false;
        }
        // A first ask before SQLite opens it: a database in use goes to the journaled path at once,
        // without waiting for its lock.
        if (!WriteLease(database).isHeld()) {
            return false;
        }
        // The read rolls back a hot journal a crashed writer left, so the old file is whole. Then
        // the connection closes: the lease is granted only to the file's one open description.
        try {
            SqliteConnection into(api, database, SQLITE_OPEN_READWRITE);
            into.probe();
            const QString mode = into.journalMode();
            if (mode.isEmpty() || mode == QLatin1String("wal")) {
                return false;
            }
        } catch (const SqliteConnection::Failure&) {
            return false;
        }
        // The new file takes everything of the old one that is not its content (so that the
        // voting program's account can still write it) and is on the disk before it takes the name.
        if (!carryAttributes(database, replacement).isEmpty() || !FileSync::file(replacement).isEmpty()) {
            return false;
        }
        WriteLease lease(database);
        if (!lease.isHeld()) {
            return false;
        }
        // Nobody else has the file open now, and whoever opens it waits. It must still be the file
        // the name gives, a file of one name (another name would keep the old election and share
        // it with the safety copy), with no journal beside it and the attributes just carried.
        if (!lease.isOnlyNameOf(database) || hasJournal(database) || !lease.sameOwnerAndModeAs(replacement)) {
            return false;
        }
        // The old file's pages reach the disk before it becomes the safety copy.
        if (!lease.flush()) {
            return false;
        }
        // Told while the lease is held: it must return at once.
        if (progress) {
            progress(0, QFileInfo(database).size());
        }
        QString kept;
        if (!safetyCopy.isEmpty()) {
            // Throws when the name cannot be made: without the safety copy nothing is replaced.
            kept = AtomicFile::linkAsNew(database, safetyCopy, Journals);
            if (kept.isEmpty()) {
                return false; // no hard link here: the caller copies
            }
        }
        // The journaled restore that follows writes into the old file: it must not stay the safety
        // copy too.
        const auto unkeep = [&](const QString& why) {
            if (!kept.isEmpty() && !QFile::remove(kept)) {
                throw Exception(QStringLiteral("Não foi possível substituir o banco de dados %1; ele continua como "
                                               "estava.")
                                    .arg(nativeName(database))
                                + CR + why + CR + QStringLiteral("A cópia de segurança está em %1.").arg(nativeName(kept)));
            }
            return false;
        };
        // Someone is waiting to open the database: it stays where it is, and they get it.
        if (!lease.unbroken()) {
            return unkeep(QStringLiteral("outro programa abriu o banco de dados"));
        }
        std::error_code error;
        std::filesystem::rename(std::filesystem::path(replacement.toStdU16String()),
                                std::filesystem::path(database.toStdU16String()), error);
        if (error) {
            return unkeep(SystemReason::of(error));
        }
        AtomicFile::syncFolder(folder);
        if (keptAs) {
            *keptAs = kept;
        }
        if (progress) {
            const qint64 size = QFileInfo(database).size();
            progress(size, size);
        }
        // A program whose open() waited on the lease, or that opened the old file by a name it had
        // looked up before the rename, reads the old election (SQLite refuses its writes: the file
        // it has moved away from its name). Asking for the lease again finds it.
        const bool waited = !lease.unbroken();
        if (waited || !lease.askAgain()) {
            *warning = reopenedOldFile(database);
        }
        return true;
    }
} // namespace Platform

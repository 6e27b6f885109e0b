/*
 * Copies an SQLite database into a plain file through the file handle that the source connection
 * already has open. The variant under a read lock declines at once, while copyHeldDatabase reads
 * block by block and reports progress after each one. It takes no lock and asks for the size once,
 * so the database must stay unchanged until it returns.
 */
#include "platform/SqliteFastCopy.h"

#include "base/SystemReason.h"

#include <QFile>
#include <algorithm>
#include <cerrno>

namespace Platform {
    // Without a way to reach SQLite's own descriptor the backup API is the copy.
    bool copyUnderReadLock(SqliteConnection&, const QString&, qint64, const IDatabaseCopy::Progress&, QString*)
    {
        return false;
    }

    bool copyHeldDatabase(SqliteConnection& source, const QString& temporary, const IDatabaseCopy::Progress& progress,
                          QString* failure)
    {
        sqlite3_file* from = source.file();
        sqlite3_int64 size = 0;
        QFile to(temporary);
        if (!from || from->pMethods->xFileSize(from, &size) != SQLITE_OK || !to.open(QIODevice::WriteOnly)) {
            *failure = QStringLiteral("não foi possível ler o banco de dados ou gravar a cópia");
            return false;
        }
        constexpr qint64 Chunk = 4 * 1024 * 1024;
        QByteArray buffer(qsizetype(std::min<qint64>(Chunk, qint64(size))), Qt::Uninitialized);
        for (qint64 done = 0; done < qint64(size);) {
            // The last block is the rest: 10 MiB go as 4, 4 and 2 MiB. SQLite reports a short read
            // as an error, so a truncated source fails the copy.
            const int want = int(std::min<qint64>(buffer.size(), qint64(size) - done));
            errno = 0;
            if (from->pMethods->xRead(from, buffer.data(), want, done) != SQLITE_OK || to.write(buffer.constData(), want) != want) {
                *failure = SystemReason::of(to, errno);
                return false;
            }
            done += want;
            if (progress) {
                progress(done, qint64(size));
            }
        }
        return true;
    }
} // namespace Platform

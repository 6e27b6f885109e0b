#include "platform/SqliteFastCopy.h"

#include "base/SystemReason.h"
#include "base/WriteBehind.h"
#include "platform/StepPacer.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The copy never opens a descriptor of its own on the database file: closing it would drop every
// POSIX lock this process holds on the file, those of the tool's other connections included, and
// another program could then write under them. It uses a descriptor SQLite already holds on the
// file (never closed here) for the kernel's copy, as cp does, or else reads through SQLite's own
// file handle.
namespace Platform {
    namespace {
        constexpr qint64 CopyChunk = 4 * 1024 * 1024;

        // A readable descriptor of this process that SQLite opened on the database file; -1 when none.
        int sqliteDescriptorOf(const QString& path)
        {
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
                if (!number || ::fstat(fd, &info) != 0 || info.st_dev != wanted.st_dev
                    || info.st_ino != wanted.st_ino) {
                    continue;
                }
                const int flags = ::fcntl(fd, F_GETFL);
                if (flags >= 0 && (flags & O_ACCMODE) != O_WRONLY) {
                    return fd;
                }
            }
            return -1;
        }

        // Copies length bytes at offset of the database file to the same offset of another file.
        // False with failure set.
        bool copyRange(sqlite3_file* from, int fromFd, int to, qint64 offset, qint64 length, QByteArray& buffer,
                       QString* failure)
        {
            qint64 done = 0;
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
            if (done < length && buffer.size() < std::min(CopyChunk, length - done)) {
                buffer.resize(qsizetype(std::min(CopyChunk, length - done)));
            }
            while (done < length) {
                const int want = int(std::min<qint64>(buffer.size(), length - done));
                const int code = from->pMethods->xRead(from, buffer.data(), want, offset + done);
                if (code != SQLITE_OK) {
                    *failure = code == SQLITE_IOERR_SHORT_READ
                        ? QStringLiteral("o arquivo terminou antes do esperado")
                        : QStringLiteral("erro de leitura (código %1)").arg(code);
                    return false;
                }
                for (qint64 written = 0; written < want;) {
                    const ssize_t w
                        = ::pwrite(to, buffer.constData() + written, size_t(want - written), offset + done + written);
                    if (w < 0) {
                        if (errno == EINTR) {
                            continue;
                        }
                        *failure = SystemReason::last();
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
    } // namespace

    bool copyUnderReadLock(SqliteConnection& source, const QString& temporary, qint64 stepBytes,
                           const IDatabaseCopy::Progress& progress, QString* failure)
    {
        const QString mode = source.journalMode();
        if (mode.isEmpty() || mode == QLatin1String("wal")) {
            return false;
        }
        sqlite3_file* from = source.file();
        if (!from) {
            return false;
        }
        const int fromFd = sqliteDescriptorOf(source.path());
        const int to = ::open(QFile::encodeName(temporary).constData(), O_WRONLY | O_CLOEXEC);
        bool ran = to >= 0;
        // A voting program that commits all the time would restart the copy for ever: after a few
        // restarts the last attempt keeps the read lock from the first step to the last (the
        // program's commits then wait for it, as they wait for any reader).
        constexpr int FewRestarts = 3;
        bool whole = false;
        QByteArray buffer; // only when the kernel's copy is not offered; kept across steps
        // A slow disk gets smaller steps: the progress still comes many times a second.
        constexpr qint64 SmallestStep = 64 * 1024;
        StepPacer pacer(stepBytes, SmallestStep);
        // The final flush before the rename then finds little left to write.
        WriteBehind writeBehind(to);
        for (int attempt = 0; ran && !whole && attempt <= FewRestarts; ++attempt) {
            const bool holdLock = attempt == FewRestarts;
            quint32 first = 0;
            qint64 total = 0;
            qint64 copied = 0;
            bool changed = false;
            while (ran && !changed) {
                // The lock is taken by the first read inside the transaction and kept until its end.
                if ((!holdLock || copied == 0) && !source.beginRead()) {
                    source.tryExec(QStringLiteral("rollback"));
                    ran = false;
                    break;
                }
                quint32 counter = 0;
                sqlite3_int64 size = 0;
                if (!changeCounter(from, &counter) || from->pMethods->xFileSize(from, &size) != SQLITE_OK) {
                    source.tryExec(QStringLiteral("commit"));
                    ran = false;
                    break;
                }
                if (copied == 0) {
                    first = counter;
                    total = qint64(size);
                    // A fresh temporary file is empty; only a restart has bytes to drop.
                    if (attempt > 0 && ::ftruncate(to, 0) != 0) {
                        *failure = SystemReason::last();
                    }
                } else if (counter != first || qint64(size) != total) {
                    changed = true;
                }
                const qint64 stepStart = copied;
                const bool stepped = !changed && failure->isEmpty();
                if (stepped) {
                    const qint64 length = std::min(pacer.size(), total - copied);
                    pacer.start();
                    if (copyRange(from, fromFd, to, copied, length, buffer, failure)) {
                        copied += length;
                    }
                }
                const bool last = !failure->isEmpty() || changed || copied >= total;
                if (!holdLock || last) {
                    source.tryExec(QStringLiteral("commit"));
                }
                if (stepped) {
                    // Timed with the step, so a disk slow to write shrinks the steps; after the step's lock is let go.
                    writeBehind.written(stepStart, copied - stepStart);
                    pacer.done();
                }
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
            *failure = SystemReason::last();
            ran = true;
        }
        if (to >= 0) {
            ::close(to);
        }
        return ran;
    }

    bool copyHeldDatabase(SqliteConnection& source, const QString& temporary, const IDatabaseCopy::Progress& progress,
                          QString* failure)
    {
        sqlite3_file* from = source.file();
        sqlite3_int64 size = 0;
        if (!from || from->pMethods->xFileSize(from, &size) != SQLITE_OK) {
            *failure = QStringLiteral("não foi possível ler o tamanho do banco de dados");
            return false;
        }
        const int to = ::open(QFile::encodeName(temporary).constData(), O_WRONLY | O_CLOEXEC);
        if (to < 0) {
            *failure = SystemReason::last();
            return false;
        }
        const int fromFd = sqliteDescriptorOf(source.path());
        QByteArray buffer;
        bool copied = true;
        for (qint64 done = 0; copied && done < qint64(size);) {
            const qint64 length = std::min<qint64>(CopyChunk, qint64(size) - done);
            copied = copyRange(from, fromFd, to, done, length, buffer, failure);
            done += length;
            if (copied && progress) {
                progress(done, qint64(size));
            }
        }
        ::close(to);
        return copied;
    }
} // namespace Platform

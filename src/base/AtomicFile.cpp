#include "base/AtomicFile.h"

#include "base/Exception.h"
#include "base/FileSync.h"
#include "base/SystemReason.h"
#include "base/WriteBehind.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <system_error>

namespace {
    const QChar CR(13);
    // Large enough to keep the disk busy, small enough to leave memory alone and to call the
    // progress back many times a second even from a slow disk.
    constexpr qint64 CopyChunk = 1024 * 1024;

    QString nativeName(const QString& path)
    {
        return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    }

    // Failure after the target already has its new content: AtomicFile::DoneWithFault.
    template <typename Failure = Exception>
    [[noreturn]] void fail(const QString& what, const QString& path, const QString& reason)
    {
        throw Failure(what.arg(nativeName(path)) + CR + reason);
    }

    const QString NotWritten = QStringLiteral("Não foi possível gravar o arquivo %1.");

    [[noreturn]] void failWriting(const QString& path, const QString& reason)
    {
        throw AtomicFile::WriteFailed(NotWritten.arg(nativeName(path)) + CR + reason, reason);
    }

    // Commits a QSaveFile and flushes the folder that now holds its name.
    void commitSaveFile(QSaveFile& file, const QString& fileName)
    {
        // QSaveFile flushes the temporary file to the disk before it renames it.
        errno = 0;
        if (!file.commit()) {
            failWriting(fileName, SystemReason::of(file, errno));
        }
        try {
            AtomicFile::syncFolder(QFileInfo(fileName).absolutePath());
        } catch (const Exception& failure) {
            throw AtomicFile::DoneWithFault(failure.message());
        }
    }

    // Gives a file the first free of target, target-2, target-3, ... (taken: the name, or the name
    // followed by one of companions, exists) through place, which never replaces a file: it sets
    // *taken when the name exists, or returns the system's reason for a failure. Returns the name.
    QString placeAsNew(const QString& target, const QStringList& companions,
                       const std::function<QString(const QString&, bool*)>& place)
    {
        // Far more than one minute of safety copies; a folder this full is a fault to report.
        constexpr int MaxNumber = 1000;
        for (int number = 1; number <= MaxNumber; ++number) {
            const QString name = AtomicFile::numberedName(target, number);
            bool taken = std::any_of(companions.begin(), companions.end(),
                                     [&name](const QString& c) { return QFileInfo::exists(name + c); });
            if (!taken) {
                const QString reason = place(name, &taken);
                if (!reason.isEmpty()) {
                    failWriting(name, reason);
                }
            }
            if (!taken) {
                AtomicFile::syncFolder(QFileInfo(name).absolutePath());
                return name;
            }
        }
        fail(NotWritten, target, QStringLiteral("Já existem cópias demais com este nome; mova as antigas para outra pasta."));
    }
} // namespace

namespace AtomicFile {
    void write(const QString& fileName, const QByteArray& bytes, Access access)
    {
        QSaveFile file(fileName);
        errno = 0;
        if (!file.open(QIODevice::WriteOnly)) {
            fail(QStringLiteral("Não foi possível criar o arquivo %1."), fileName, SystemReason::of(file, errno));
        }
        // Set before anything is written: the content may be a secret.
        errno = 0;
        if (access == Access::OwnerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            fail(QStringLiteral("Não foi possível restringir as permissões do arquivo %1."), fileName,
                 SystemReason::of(file, errno));
        }
        errno = 0;
        if (file.write(bytes) != bytes.size()) {
            failWriting(fileName, SystemReason::of(file, errno));
        }
        commitSaveFile(file, fileName);
    }

    void copy(const QString& source, const QString& target, int flags, const Progress& progress)
    {
        QFile in(source);
        if (!QFileInfo(source).isFile()) {
            fail(QStringLiteral("O arquivo %1 não foi encontrado."), source,
                 QStringLiteral("Verifique se ele ainda existe."));
        }
        errno = 0;
        if (!in.open(QIODevice::ReadOnly)) {
            fail(QStringLiteral("Não foi possível ler o arquivo %1."), source, SystemReason::of(in, errno));
        }
        QSaveFile out(target);
        errno = 0;
        if (!out.open(QIODevice::WriteOnly)) {
            failWriting(target, SystemReason::of(out, errno));
        }
        const qint64 total = in.size();
        qint64 done = 0;
        WriteBehind writeBehind(out.handle());
        int readError = 0;
        while (!in.atEnd()) {
            errno = 0;
            const QByteArray chunk = in.read(CopyChunk);
            if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
                readError = errno;
                break;
            }
            // Out of Qt's buffer, so that the range handed to the write-back is in the file.
            errno = 0;
            if (out.write(chunk) != chunk.size() || !out.flush()) {
                failWriting(target, SystemReason::of(out, errno));
            }
            writeBehind.written(done, chunk.size());
            done += chunk.size();
            if (progress) {
                progress(done, qMax(total, done));
            }
        }
        if (in.error() != QFileDevice::NoError) {
            fail(QStringLiteral("Não foi possível ler o arquivo %1."), source, SystemReason::of(in, readError));
        }
        commitSaveFile(out, target);
        // On the final name: a temporary file's own rules may add the owner's write bit.
        // Owner, group and others only: Qt's "user" bits say what this process may do (all, for root).
        const QFileDevice::Permissions mode = in.permissions() & QFileDevice::Permissions(0xf0ff);
        if ((flags & SourcePermissions) && !QFile::setPermissions(target, mode)) {
            fail<DoneWithFault>(QStringLiteral("Não foi possível ajustar as permissões do arquivo %1."), target,
                                QStringLiteral("Verifique se o arquivo pode ser alterado."));
        }
        if (flags & SourceTime) {
            QFile written(target);
            errno = 0;
            if (!written.open(QIODevice::ReadOnly)
                || !written.setFileTime(QFileInfo(source).lastModified(), QFileDevice::FileModificationTime)) {
                fail<DoneWithFault>(QStringLiteral("Não foi possível ajustar a data do arquivo %1."), target,
                                    SystemReason::of(written, errno));
            }
        }
    }

    int removeStaleTemporaries(const QString& folder, const QString& targetSuffix, qint64 olderThanSeconds)
    {
        // temporaryBeside's names: a dot, the target's name, a dot and six letters or digits;
        // QSaveFile adds its own six when a copy writes into one.
        const QRegularExpression own(QStringLiteral("^\\..+") + QRegularExpression::escape(targetSuffix)
                                     + QStringLiteral("(\\.[A-Za-z0-9]{6})+(-journal|-wal|-shm)?$"));
        const QDateTime before = QDateTime::currentDateTime().addSecs(-olderThanSeconds);
        int removed = 0;
        const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo& entry : entries) {
            if (!entry.isSymLink() && own.match(entry.fileName()).hasMatch() && entry.lastModified() < before
                && QFile::remove(entry.absoluteFilePath())) {
                ++removed;
            }
        }
        return removed;
    }

    QString temporaryBeside(const QString& target)
    {
        const QFileInfo info(target);
        QTemporaryFile file(info.absolutePath() + QLatin1Char('/') + QLatin1Char('.') + info.fileName()
                            + QStringLiteral(".XXXXXX"));
        file.setAutoRemove(false);
        errno = 0;
        if (!file.open()) {
            throw Exception(QStringLiteral("Não foi possível criar um arquivo na pasta %1.")
                                .arg(QDir::toNativeSeparators(info.absolutePath()))
                            + CR + SystemReason::of(file, errno) + CR
                            + QStringLiteral("Verifique se a pasta existe e se há permissão de escrita nela."));
        }
        const QString name = file.fileName();
        file.close();
        return name;
    }

    void commit(const QString& temporary, const QString& target)
    {
        try {
            const QString mode = FileSync::takeMode(temporary, target);
            if (!mode.isEmpty()) {
                fail(QStringLiteral("Não foi possível ajustar as permissões do arquivo %1."), temporary, mode);
            }
            syncFile(temporary);
            std::error_code error;
            std::filesystem::rename(std::filesystem::path(temporary.toStdU16String()),
                                    std::filesystem::path(target.toStdU16String()), error);
            if (error) {
                failWriting(target, SystemReason::of(error));
            }
        } catch (...) {
            QFile::remove(temporary);
            throw;
        }
        syncFolder(QFileInfo(target).absolutePath());
    }

    QString numberedName(const QString& target, int number)
    {
        if (number <= 1) {
            return target;
        }
        // A name keeps the ending it promises ("<stamp>-backup.sqlite"): the number goes before its
        // first hyphen, or before the extension when it has none.
        const QFileInfo info(target);
        const QString name = info.fileName();
        const qsizetype hyphen = name.indexOf(QLatin1Char('-'));
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const qsizetype at = hyphen >= 0 ? hyphen : dot > 0 ? dot : name.size();
        const qsizetype inTarget = target.size() - name.size() + at;
        return target.left(inTarget) + QLatin1Char('-') + QString::number(number) + target.mid(inTarget);
    }

    QString commitAsNew(const QString& temporary, const QString& target, const QStringList& companions)
    {
        try {
            const QString mode = FileSync::takeMode(temporary, QString());
            if (!mode.isEmpty()) {
                fail(QStringLiteral("Não foi possível ajustar as permissões do arquivo %1."), temporary, mode);
            }
            syncFile(temporary);
            return placeAsNew(target, companions, [&temporary](const QString& name, bool* taken) {
                return FileSync::renameIfAbsent(temporary, name, taken);
            });
        } catch (...) {
            QFile::remove(temporary);
            throw;
        }
    }

    QString linkAsNew(const QString& existing, const QString& target, const QStringList& companions)
    {
        bool unsupported = false;
        try {
            return placeAsNew(target, companions, [&existing, &unsupported](const QString& free, bool* taken) {
                return FileSync::linkIfAbsent(existing, free, taken, &unsupported);
            });
        } catch (const Exception&) {
            // Nothing was made: the caller copies instead.
            if (unsupported) {
                return {};
            }
            throw;
        }
    }

    void syncFile(const QString& path)
    {
        const QString reason = FileSync::file(path);
        if (!reason.isEmpty()) {
            failWriting(path, reason);
        }
    }

    void syncFolder(const QString& folder)
    {
        const QString reason = FileSync::folder(folder);
        if (!reason.isEmpty()) {
            throw Exception(QStringLiteral("Não foi possível confirmar a gravação na pasta %1.")
                                .arg(QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath()))
                            + CR + reason);
        }
    }
} // namespace AtomicFile

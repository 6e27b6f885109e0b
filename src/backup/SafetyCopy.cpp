/*
 * Copies the election database into the backup folder, on the engine the settings select. Keep()
 * runs the whole sequence: it reads the settings, picks the copier, attaches the progress,
 * prepares the folder and then copies. It returns only when every step succeeded and throws
 * otherwise, so a caller must let the exception stop whatever would change the database.
 */
#include "backup/SafetyCopy.h"

#include "frame/TulmWorkProgress.h"
#include "frame/tulmmsg.h"
#include "backup/ViraVozedaverovBackup.h"
#include "base/AtomicFile.h"
#include "base/Exception.h"
#include "db/ElectionRoad.h"
#include "db/ToolSettings.h"
#include "platform/MariaDbDatabaseCopy.h"
#include "platform/SqliteDatabaseCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
    const QChar CR(13);

    std::shared_ptr<IDatabaseCopy> copyFor(const ElectionRoad& road)
    {
        using ToolSettings::Setting;
        // The file settings are read only when no server is used; a database name that is already
        // absolute passes through absoluteFilePath unchanged.
        if (road.onServer) {
            return TMariaDbDatabaseCopy::New(road.server);
        }
        // A relative name is found as SQLite finds it: under the current folder.
        const QString database = QDir::current().absoluteFilePath(ToolSettings::Read(Setting::DataBase));
        return TSqliteDatabaseCopy::New(database, ToolSettings::Read(Setting::LibPath));
    }
} // namespace

namespace SafetyCopy {
    QString Folder()
    {
        // Worked out anew on each call, so a change of the process's current folder moves the
        // backup folder too.
        return QDir::current().absoluteFilePath(tulmmsg::text(tulmmsg::Entry::pastabackup));
    }

    void EnsureFolder()
    {
        const QString folder = Folder();
        // mkpath also succeeds when the folder already exists, so this can run before each copy.
        if (!QDir().mkpath(folder)) {
            throw Exception(QStringLiteral("Não foi possível criar a pasta %1.").arg(QDir::toNativeSeparators(folder))
                            + CR + QStringLiteral("Verifique se há permissão de escrita na pasta da ferramenta."));
        }
        RemoveLeftovers(folder);
    }

    void RemoveLeftovers(const QString& folder)
    {
        // A copy killed half-way leaves a full-size hidden file; one untouched this long is no
        // copy still running.
        constexpr qint64 StaleAfterSeconds = 10 * 60;
        // The limit is 600 seconds: a temporary last written 9 minutes ago stays, one of 11
        // minutes goes.
        AtomicFile::removeStaleTemporaries(folder, QStringLiteral(".sqlite"), StaleAfterSeconds);
    }

    QString NameFor(const QString& suffix)
    {
        // The stamp stops at the minute: on 5 March 2024 at 14:07 the suffix "-backup" gives
        // "050320241407-backup.sqlite", and a second call within that minute gives the same name.
        return Folder() + QLatin1Char('/') + TFormBackup::BackupStamp() + suffix + QStringLiteral(".sqlite");
    }

    std::shared_ptr<IDatabaseCopy> ForElection()
    {
        return copyFor(ElectionRoad::Read());
    }

    void Keep(const QString& suffix, TWorkProgress* work)
    {
        try {
            // Read once, so that the engine and the progress unit below come from the same
            // settings.
            const ElectionRoad road = ElectionRoad::Read();
            const std::shared_ptr<IDatabaseCopy> copy = copyFor(road);
            if (work) {
                // A server's copy counts rows, a file's copy bytes.
                copy->SetProgress(
                    work->CopyProgress(road.onServer ? TWorkProgress::Unit::Rows : TWorkProgress::Unit::Bytes));
            }
            // Outside the inner try because its failure already carries its own advice; only the
            // outer text is added to it.
            EnsureFolder();
            try {
                // A safety copy never replaces a file: a taken name gets "-2", "-3", ...
                copy->SafetyCopy(NameFor(suffix));
            } catch (const std::exception& e) {
                // The user reads the outer sentence first, then the copy's own reason, then this
                // advice.
                throw Exception(exceptionMessage(e) + CR
                                + QStringLiteral("Resolva o motivo acima (libere espaço no disco, corrija a permissão de "
                                                 "escrita da pasta %1 ou feche a Vavo Dizoviz) e tente novamente.")
                                      .arg(QDir::toNativeSeparators(Folder())));
            }
        } catch (const std::exception& e) {
            throw Exception(QStringLiteral("A cópia de segurança não foi feita; nada foi alterado.") + CR
                            + exceptionMessage(e));
        }
    }
} // namespace SafetyCopy

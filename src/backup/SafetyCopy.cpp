#include "backup/SafetyCopy.h"

#include "app/tulmmsg.h"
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

    // The name of the n-th try: the stamped name first, then "-2", "-3", ...
    QString candidate(const QString& base, int attempt)
    {
        return attempt == 1 ? base + QStringLiteral(".sqlite") : base + QStringLiteral("-%1.sqlite").arg(attempt);
    }

    // More than a minute's worth of copies of one kind never happens by hand.
    constexpr int MaxAttempts = 1000;
} // namespace

namespace SafetyCopy {
    QString Folder()
    {
        return QDir::current().absoluteFilePath(tulmmsg::text(tulmmsg::Entry::pastabackup));
    }

    void EnsureFolder()
    {
        const QString folder = Folder();
        if (!QDir().mkpath(folder)) {
            throw Exception(QStringLiteral("Não foi possível criar a pasta %1.").arg(QDir::toNativeSeparators(folder))
                            + CR + QStringLiteral("Verifique se há permissão de escrita na pasta da ferramenta."));
        }
    }

    std::shared_ptr<IDatabaseCopy> ForElection()
    {
        using ToolSettings::Setting;
        const ElectionRoad road = ElectionRoad::Read();
        if (road.onServer) {
            return TMariaDbDatabaseCopy::New(road.server);
        }
        // A relative name is found as SQLite finds it: under the current folder.
        const QString database = QDir::current().absoluteFilePath(ToolSettings::Read(Setting::DataBase));
        return TSqliteDatabaseCopy::New(database, ToolSettings::Read(Setting::LibPath));
    }

    QString Keep(const QString& suffix, const IDatabaseCopy::Progress& progress)
    {
        try {
            const std::shared_ptr<IDatabaseCopy> copy = ForElection();
            EnsureFolder();
            const QString base = Folder() + QLatin1Char('/') + TFormBackup::BackupStamp() + suffix;
            QString pending;
            try {
                // Written whole under a name of its own first; only then does it take a free final name.
                pending = AtomicFile::temporaryBeside(candidate(base, 1));
                copy->SetProgress(progress).SafetyCopy(pending);
                for (int attempt = 1; attempt <= MaxAttempts; ++attempt) {
                    const QString name = candidate(base, attempt);
                    if (AtomicFile::commitNew(pending, name)) {
                        return name;
                    }
                }
            } catch (const std::exception& e) {
                if (!pending.isEmpty()) {
                    QFile::remove(pending);
                }
                throw Exception(exceptionMessage(e) + CR
                                + QStringLiteral("Resolva o motivo acima (libere espaço no disco, corrija a permissão de "
                                                 "escrita da pasta %1 ou feche a Vavo Dizoviz) e tente novamente.")
                                      .arg(QDir::toNativeSeparators(Folder())));
            }
            QFile::remove(pending);
            throw Exception(QStringLiteral("Não há um nome livre para a cópia na pasta %1.")
                                .arg(QDir::toNativeSeparators(Folder()))
                            + CR + QStringLiteral("Mova as cópias antigas para outra pasta e tente novamente."));
        } catch (const std::exception& e) {
            throw Exception(QStringLiteral("A cópia de segurança não foi feita; nada foi alterado.") + CR
                            + exceptionMessage(e));
        }
    }
} // namespace SafetyCopy

#include "actions/SafetyCopy.h"

#include "actions/ElectionEngine.h"
#include "base/AtomicFile.h"
#include "base/Exception.h"
#include "base/SystemReason.h"
#include "frame/tulmmsg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace {
    const QChar CR(13);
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
        RemoveLeftovers(folder);
    }

    void RemoveLeftovers(const QString& folder)
    {
        // A copy killed half-way leaves a full-size hidden file; one untouched this long is no
        // copy still running.
        constexpr qint64 StaleAfterSeconds = 10 * 60;
        AtomicFile::removeStaleTemporaries(folder, QStringLiteral(".sqlite"), StaleAfterSeconds);
    }

    QString Stamp(const QDateTime& moment)
    {
        return moment.toString(QStringLiteral("ddMMyyyyHHmm"));
    }

    QString NameFor(const QString& suffix)
    {
        return Folder() + QLatin1Char('/') + Stamp() + suffix + QStringLiteral(".sqlite");
    }

    QString Keep(const IElectionEngine& engine, const QString& suffix, IProgress* progress)
    {
        try {
            const std::shared_ptr<IDatabaseCopy> copy = engine.ElectionCopy();
            const IDatabaseCopy::Progress shown
                = progress ? progress->CopyProgress(engine.CopyUnit(), ProgressText) : IDatabaseCopy::Progress();
            // The size of a file copy, so that a disk too small for it can be told as such.
            qint64 bytesNeeded = 0;
            const bool bytes = engine.CopyUnit() == IProgress::Unit::Bytes;
            copy->SetProgress([&bytesNeeded, bytes, shown](qint64 done, qint64 total) {
                if (bytes) {
                    bytesNeeded = total;
                }
                if (shown) {
                    shown(done, total);
                }
            });
            // The copy may outlive this call (an engine keeps one): it must not report here afterwards.
            const auto forget = qScopeGuard([&copy] { copy->SetProgress({}); });
            EnsureFolder();
            try {
                // A safety copy never replaces a file: a taken name gets "-2", "-3", ...
                return copy->SafetyCopy(NameFor(suffix));
            } catch (const std::exception& e) {
                const QString failure = exceptionMessage(e);
                const QString remedy = SystemReason::remedy(failure, Folder(), bytesNeeded);
                // The copy may have said it already.
                throw Exception(remedy.isEmpty() || failure.contains(remedy) ? failure : failure + CR + remedy);
            }
        } catch (const std::exception& e) {
            throw Exception(QStringLiteral("A cópia de segurança não foi feita; nada foi alterado.") + CR
                            + exceptionMessage(e));
        }
    }
} // namespace SafetyCopy

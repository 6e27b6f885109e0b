/*
 * Builds a stamped name in the backup folder and has the configured engine's export copy write the
 * election there, with progress.
 */
#include "actions/ElectionExport.h"

#include "actions/ElectionEngine.h"
#include "actions/SafetyCopy.h"
#include "frame/tulmmsg.h"

namespace ElectionExport {
    QString Target()
    {
        return SafetyCopy::Folder() + QLatin1Char('/') + QStringLiteral("expo-") + SafetyCopy::Stamp() + QLatin1Char('-')
            + tulmmsg::text(tulmmsg::Entry::nomebanco);
    }

    QString Run(IProgress& progress)
    {
        SafetyCopy::EnsureFolder();
        // Taken once and returned as is: a second Target() could carry a later stamp than the file
        // written.
        const QString target = Target();
        const std::unique_ptr<IElectionEngine> engine = ElectionEngine::Configured();
        engine->ExportCopy()->SetProgress(progress.CopyProgress(engine->CopyUnit())).ExportTo(target);
        return target;
    }
} // namespace ElectionExport

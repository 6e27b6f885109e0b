#include "actions/ElectionImport.h"

#include "actions/ElectionEngine.h"
#include "actions/SafetyCopy.h"
#include "base/AtomicFile.h"
#include "base/Exception.h"
#include "db/VotingProgramData.h"
#include "platform/ProcessLauncher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
    const QChar CR(13);
}

ElectionImport::ElectionImport(const QString& picked)
    : m_picked(picked)
    , m_pickedFolder(QFileInfo(picked).absolutePath() + QLatin1Char('/'))
{
}

QString ElectionImport::Run(IProgress& progress)
{
    const std::unique_ptr<IElectionEngine> engine = ElectionEngine::Configured();
    // A copy killed half-way may have left a hidden file there: it goes now.
    SafetyCopy::EnsureFolder();
    std::vector<MarkerText> markers;
    const QString warning = engine->Import(m_picked, [&] { markers = ReadMarkers(); }, progress);
    try {
        WriteMarkers(markers);
    } catch (const Exception& e) {
        // The markers' failure must not hide what the user still has to do.
        throw Exception(warning.isEmpty() ? e.message() : e.message() + CR + warning);
    }
    return warning;
}

std::vector<ElectionImport::MarkerText> ElectionImport::ReadMarkers() const
{
    std::vector<MarkerText> markers;
    for (const auto& [sourceName, markerName] :
         { std::pair { VotingProgram::TallyText, VotingProgram::TallyMarker },
           std::pair { VotingProgram::ZeroCountText, VotingProgram::ZeroCountMarker } }) {
        MarkerText marker { m_pickedFolder + sourceName, ProcessLauncher::executableFolder() + markerName, false, {} };
        const QFileInfo info(marker.source);
        // A picked file without its texts is normal: the marker keeps what it had.
        if (info.isFile()) {
            QFile file(marker.source);
            if (info.size() > MaxMarkerBytes || !file.open(QIODevice::ReadOnly)
                || (marker.bytes = file.read(MaxMarkerBytes + 1)).size() > MaxMarkerBytes
                || file.error() != QFileDevice::NoError) {
                throw Exception(QStringLiteral("O arquivo %1 não pôde ser lido ou é grande demais (mais de %2 MB) "
                                               "para ser um arquivo da Vavo Dizoviz.")
                                    .arg(QDir::toNativeSeparators(marker.source))
                                    .arg(MaxMarkerBytes / (1024 * 1024))
                                + CR + QStringLiteral("Nada foi importado. Verifique a pasta do arquivo escolhido."));
            }
            marker.present = true;
        }
        markers.push_back(marker);
    }
    return markers;
}

void ElectionImport::WriteMarkers(const std::vector<MarkerText>& markers)
{
    // Each marker on its own: one that fails does not keep the other from being written.
    QStringList failures;
    for (const MarkerText& marker : markers) {
        if (!marker.present) {
            continue;
        }
        try {
            AtomicFile::write(marker.marker, marker.bytes);
        } catch (const Exception& e) {
            failures << QStringLiteral("Não foi possível copiar %1 para %2.")
                            .arg(QDir::toNativeSeparators(marker.source), QDir::toNativeSeparators(marker.marker))
                    + CR + e.message();
        }
    }
    if (!failures.isEmpty()) {
        throw Exception(QStringLiteral("O banco de dados foi carregado, mas nem todos os arquivos foram copiados.") + CR
                        + failures.join(CR));
    }
}

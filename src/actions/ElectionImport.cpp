#include "actions/ElectionImport.h"

#include "actions/ElectionEngine.h"
#include "actions/SafetyCopy.h"
#include "base/AtomicFile.h"
#include "base/Exception.h"
#include "db/OneReadPerAction.h"
#include "db/Rezuv13Connection.h"
#include "db/ToolSettings.h"
#include "db/VotingProgramData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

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
    // Each settings file read once.
    const OneReadPerAction oneRead;
    // Without its settings the tool does not know the election: the window stays for another try
    // once they are written.
    if (!ToolSettings::Exists()) {
        throw ImportRefused(ToolSettings::MissingText(), ImportRefused::Then::StayOpen);
    }
    // As every connect does, on both roads: a malformed record is shown and the import goes on.
    TConnection::ReadConnectionRecord();
    const std::unique_ptr<IElectionEngine> engine = ElectionEngine::Configured();
    // A copy killed half-way may have left a hidden file there: it goes now.
    SafetyCopy::EnsureFolder();
    std::vector<MarkerText> markers;
    const IElectionEngine::Imported imported = engine->Import(m_picked, [&] { markers = ReadMarkers(); }, progress);
    const QString& safetyCopy = imported.safetyCopy;
    if (!safetyCopy.isEmpty()) {
        try {
            KeepMarkers(safetyCopy);
        } catch (const Exception& e) {
            // Markers that could not be kept are not replaced: nothing of the old election is lost.
            throw Exception(QStringLiteral("O banco de dados foi carregado, mas os arquivos %1 e %2 não foram trocados: "
                                           "não foi possível guardá-los ao lado da cópia de segurança %3.")
                                .arg(VotingProgram::TallyMarker, VotingProgram::ZeroCountMarker,
                                     QDir::toNativeSeparators(safetyCopy))
                            + CR + e.message() + CR
                            + QStringLiteral("Libere espaço no disco ou corrija a permissão da pasta %1 e importe o "
                                             "arquivo de novo.")
                                  .arg(QDir::toNativeSeparators(QFileInfo(safetyCopy).absolutePath())));
        }
    }
    try {
        WriteMarkers(markers);
    } catch (const Exception& e) {
        // The markers' failure must not hide what the user still has to do.
        throw Exception(imported.warning.isEmpty() ? e.message() : e.message() + CR + imported.warning);
    }
    return imported.warning;
}

QString ElectionImport::KeptMarkersFolder(const QString& databaseFile)
{
    const QFileInfo file(databaseFile);
    QString name = file.fileName();
    const QString extension = QStringLiteral(".sqlite");
    if (name.endsWith(extension, Qt::CaseInsensitive)) {
        name.chop(extension.size());
    }
    return file.absolutePath() + QLatin1Char('/') + name + QStringLiteral("-marcadores");
}

void ElectionImport::KeepMarkers(const QString& safetyCopy)
{
    const QString folder = KeptMarkersFolder(safetyCopy);
    const QString parent = QFileInfo(folder).absolutePath();
    if (QFileInfo::exists(folder) || QFileInfo(folder).isSymLink()) {
        throw Exception(QStringLiteral("Já existe %1, e a ferramenta não substitui nada na pasta backup.").arg(QDir::toNativeSeparators(folder)));
    }
    // Filled under a hidden name and renamed when whole: a kept folder never lacks a text by accident,
    // since a missing text there removes the marker when the copy is imported.
    QTemporaryDir building(parent + QStringLiteral("/.marcadores-XXXXXX"));
    if (!building.isValid()) {
        throw Exception(QStringLiteral("Não foi possível criar uma pasta em %1.").arg(QDir::toNativeSeparators(parent))
                        + CR + building.errorString());
    }
    for (const auto& [markerName, textName] :
         { std::pair { VotingProgram::TallyMarker, VotingProgram::TallyText },
           std::pair { VotingProgram::ZeroCountMarker, VotingProgram::ZeroCountText } }) {
        const QString marker = VotingProgram::BesideExecutable(markerName);
        if (QFileInfo(marker).isFile()) {
            AtomicFile::copy(marker, building.path() + QLatin1Char('/') + textName);
        }
    }
    QFile::setPermissions(building.path(), QFileInfo(parent).permissions());
    AtomicFile::syncFolder(building.path());
    if (!QDir().rename(building.path(), folder)) {
        throw Exception(QStringLiteral("Não foi possível dar o nome %1 à pasta %2.")
                            .arg(QDir::toNativeSeparators(folder), QDir::toNativeSeparators(building.path())));
    }
    building.setAutoRemove(false);
    AtomicFile::syncFolder(parent);
}

std::vector<ElectionImport::MarkerText> ElectionImport::ReadMarkers() const
{
    // Markers kept for the picked file (it is a safety copy) come back as they were, absent ones too.
    const QString kept = KeptMarkersFolder(m_picked);
    const bool fromKept = QFileInfo(kept).isDir();
    const QString folder = fromKept ? kept + QLatin1Char('/') : m_pickedFolder;
    std::vector<MarkerText> markers;
    for (const auto& [sourceName, markerName] :
         { std::pair { VotingProgram::TallyText, VotingProgram::TallyMarker },
           std::pair { VotingProgram::ZeroCountText, VotingProgram::ZeroCountMarker } }) {
        MarkerText marker { folder + sourceName, VotingProgram::BesideExecutable(markerName), false, {}, fromKept };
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
            QFile old(marker.marker);
            if (marker.removeWhenAbsent && (old.exists() || QFileInfo(marker.marker).isSymLink()) && !old.remove()) {
                failures << QStringLiteral("Não foi possível apagar %1, que não existia quando a cópia foi feita.")
                                .arg(QDir::toNativeSeparators(marker.marker))
                        + CR + QStringLiteral("Feche a Vavo Dizoviz, verifique a permissão da pasta e apague-o.");
            }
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

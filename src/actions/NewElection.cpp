#include "actions/NewElection.h"

#include "actions/ElectionEngine.h"
#include "actions/SafetyCopy.h"
#include "db/Rezuv13Connection.h"
#include "db/Rezuv13Query.h"
#include "db/ToolSettings.h"
#include "db/VotingProgramData.h"

#include "base/Exception.h"

#include <QDir>
#include <QFile>

NewElection::NewElection(QObject* owner)
    : m_query(TQuery::New(owner))
{
    TConnection::New();
}

QString NewElection::Run(IProgress& progress)
{
    // The safety copy, the statements and their connection from one read of the settings.
    const ToolSettings::OneReadPerAction oneRead;
    // Without its settings the tool does not know the election: say how to write them.
    ToolSettings::RequireFile();
    // The election as it stands, kept before anything changes; without it nothing changes.
    const QString kept = SafetyCopy::Keep(SafetyCopy::BeforeNewElection, &progress);
    QString warning;
    try {
        warning = ElectionEngine::Configured()->ClearElection(*m_query, progress);
    } catch (const std::exception& e) {
        throw Exception(exceptionMessage(e) + QChar(13)
                        + QStringLiteral("Nada foi alterado. A cópia de segurança feita antes está em %1.")
                              .arg(QDir::toNativeSeparators(kept)));
    }
    // The election is cleared: its markers go, even when the space could not be given back.
    // A marker that is not there is no failure.
    QFile::remove(VotingProgram::BesideExecutable(VotingProgram::TallyMarker));
    QFile::remove(VotingProgram::BesideExecutable(VotingProgram::ZeroCountMarker));
    return warning;
}

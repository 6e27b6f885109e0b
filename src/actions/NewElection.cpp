#include "actions/NewElection.h"

#include "actions/ElectionEngine.h"
#include "actions/SafetyCopy.h"
#include "db/Rezuv13Connection.h"
#include "db/Rezuv13Query.h"
#include "db/ToolSettings.h"
#include "db/VotingProgramData.h"

#include <QFile>

NewElection::NewElection(QObject* owner)
    : m_query(TQuery::New(owner))
{
    TConnection::New();
}

void NewElection::Run(IProgress& progress)
{
    // The election as it stands, kept before anything changes; without it nothing changes.
    SafetyCopy::Keep(SafetyCopy::BeforeNewElection, &progress);
    {
        // The statements and their connection from one read of the settings.
        const ToolSettings::OneReadPerAction oneRead;
        ElectionEngine::Configured()->ClearElection(*m_query, progress);
    }
    // A marker that is not there is no failure.
    QFile::remove(VotingProgram::BesideExecutable(VotingProgram::TallyMarker));
    QFile::remove(VotingProgram::BesideExecutable(VotingProgram::ZeroCountMarker));
}

#include "actions/NewElection.h"

#include "actions/ElectionEngine.h"
#include "actions/SafetyCopy.h"
#include "db/Rezuv13Connection.h"
#include "db/Rezuv13Query.h"
#include "db/OneReadPerAction.h"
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
    const OneReadPerAction oneRead;
    // Without its settings the tool does not know the election: say how to write them.
    ToolSettings::RequireFile();
    // Every connect reads the voting program's connection record, the server road's too: a malformed
    // one is shown, and the action goes on (the record names no database of this action).
    TConnection::ReadConnectionRecord();
    // The election as it stands, kept before anything changes and while no vote can come in;
    // without it nothing changes.
    QString kept;
    bool keeping = false;
    QString warning;
    try {
        const std::unique_ptr<IElectionEngine> engine = ElectionEngine::Configured();
        warning = engine->ClearElection(*m_query, progress, [&] {
            keeping = true;
            kept = SafetyCopy::Keep(*engine, SafetyCopy::BeforeNewElection, &progress);
        });
    } catch (const ChangeOutcomeUnknown&) {
        throw; // it says what is known, and what to do
    } catch (const std::exception& e) {
        if (keeping && kept.isEmpty()) {
            throw; // the safety copy's own failure says that nothing was altered
        }
        throw Exception(exceptionMessage(e) + QChar(13)
                        + (kept.isEmpty() ? QStringLiteral("Nada foi alterado.")
                                          : QStringLiteral("Nada foi alterado. A cópia de segurança feita antes está "
                                                           "em %1.")
                                                .arg(QDir::toNativeSeparators(kept))));
    }
    // The election is cleared: its markers go, even when the space could not be given back.
    // A marker that is not there is no failure.
    QFile::remove(VotingProgram::BesideExecutable(VotingProgram::TallyMarker));
    QFile::remove(VotingProgram::BesideExecutable(VotingProgram::ZeroCountMarker));
    return warning;
}

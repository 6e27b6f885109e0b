#include "actions/ElectionCleanup.h"

#include "actions/ElectionEngine.h"
#include "db/Rezuv13Connection.h"
#include "db/Rezuv13DataBaseMySQLConnector.h"
#include "db/Rezuv13DataBaseMySQLQuery.h"
#include "db/Rezuv13FilesCheckConfig.h"
#include "db/Rezuv13Query.h"
#include "db/ToolSettings.h"
#include "db/VotingProgramData.h"
#include "platform/TZQuery.h"
#include "support/Rezuv13FilesDFUtils.h"

#include <QFile>

ElectionCleanup::ElectionCleanup(QObject* owner)
    : m_owner(owner)
{
    // Made here, on the windows' thread, so that the work only uses it.
    TQuery::New(owner);
}

void ElectionCleanup::RemoveTallyMarker()
{
    const QString tallyMarker = VotingProgram::BesideExecutable(VotingProgram::TallyMarker);
    if (QFile::exists(tallyMarker)) {
        QFile::remove(tallyMarker);
    }
}

void ElectionCleanup::CheckSettings()
{
    // Shows the settings dialog first when the tool's own settings file is missing: they name the
    // engine. Making the connector here also makes its connection on this thread.
    TFilesCheckConfig::New()->Check(TFilesDFUtils::New()->GetExeNameConfig());
    // A file there that cannot be read stops the cleanup here with its reason: the connection would
    // only show a box and leave the select to fail on an empty protocol.
    if (ToolSettings::Exists()) {
        ToolSettings::Read(ToolSettings::Setting::Protocol);
    }
    TDataBaseMySQLConnector::New();
}

bool ElectionCleanup::Run(IProgress& progress)
{
    progress.Step(QStringLiteral("Limpando a votação…"));
    const std::unique_ptr<IElectionEngine> engine = ElectionEngine::Configured();
    engine->CheckServerNode();
    // Freed when the work ends, after a failure as well.
    const auto dataset = std::make_unique<TZQuery>();
    const std::shared_ptr<IDataBaseMySQLQuery> helper = TDataBaseMySQLQuery::New(dataset.get(), engine->CleanupKind());
    // After the helper connected: the select and the delete run on that session.
    engine->BoundCleanupWaits();
    helper->SQL(QStringLiteral("select * from votacao where SITUACAO = \"ENCERRADA\"")).ExecuteOpen(0);
    // A select that failed, at its start or on the way to its last row, was logged and shown by the
    // helper: that one box is the whole report, and nothing is deleted.
    if (!dataset->Active() || !dataset->Eof()) {
        return false;
    }
    // The last closing row; 0 when there is none.
    const int id = helper->GetQuery()->FieldByName(VotingProgram::ColumnId).AsInteger();
    // The delete runs on the other connection: leave it no read lock to wait for.
    dataset->Close();
    // The voting records' connect reads the voting program's connection record: on the server road
    // too, once per action (a malformed one is shown and the delete goes on).
    TConnection::ReadConnectionRecord();
    engine->DeleteClosingRow(id, m_owner);
    return true;
}

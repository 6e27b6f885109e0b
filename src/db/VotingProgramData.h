#pragma once

#include "platform/ProcessLauncher.h"

#include <QString>

// What the tool relies on from the voting program: its files, tables and columns.
namespace VotingProgram
{
    // Files under the current folder.
    inline const QString SettingsFile = QStringLiteral("config/Tulm.config"); // only its existence matters
    inline const QString MariaDbConnectionFile = QStringLiteral("config/zozoviruvizi.config");
    // Markers, beside the executable (see BesideExecutable).
    inline const QString TallyMarker = QStringLiteral("vka");     // copy of Apuracao.txt
    inline const QString ZeroCountMarker = QStringLiteral("vkz"); // copy of Zeresima.txt
    inline const QString TallyText = QStringLiteral("Apuracao.txt");
    inline const QString ZeroCountText = QStringLiteral("Zeresima.txt");

    // The voting program, its database and its markers live in the executable's folder, wherever
    // the tool was started from.
    inline QString BesideExecutable(const QString& name)
    {
        return ProcessLauncher::executableFolder() + name;
    }

    // Tables.
    inline const QString TableVoters = QStringLiteral("eleitores");
    inline const QString TableVotes = QStringLiteral("votacao");
    inline const QString TableRounds = QStringLiteral("turno");
    inline const QString TableSystem = QStringLiteral("sistema");
    inline const QString TableSequence = QStringLiteral("sqlite_sequence");

    // Columns.
    inline const QString ColumnVoted = QStringLiteral("VOTOU");
    inline const QString ColumnId = QStringLiteral("ID");
    inline const QString ColumnDateTime = QStringLiteral("DATA_HORA");
    inline const QString ColumnRa = QStringLiteral("RA");
    inline const QString ColumnVote = QStringLiteral("VOTO");
    inline const QString ColumnSituation = QStringLiteral("SITUACAO");

    // Values.
    inline const QString NotVoted = QStringLiteral("NAO");
    inline const QString SituationStarted = QStringLiteral("INICIADA");
    inline const QString SituationClosed = QStringLiteral("ENCERRADA");
} // namespace VotingProgram

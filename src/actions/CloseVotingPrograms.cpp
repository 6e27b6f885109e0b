/*
 * Waits for copies of the voting program to disappear and words a message about those that stay.
 * LookAgain() lists the processes every 50 ms until none is left, the list cannot be had or the
 * time is up. It then writes one line per remaining process and a last line of advice, and it
 * blocks its thread while it waits.
 */
#include "actions/CloseVotingPrograms.h"

#include "platform/PlatformConstants.h"
#include "platform/RunningPrograms.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QThread>
#include <algorithm>

namespace {
    const QChar CR(13);
    constexpr int LookEveryMs = 50;

    // Also true for an empty list, so LookAgain() tests for that first.
    bool onlyOtherUsers(const QList<Platform::RunningProgram>& programs)
    {
        return std::all_of(programs.cbegin(), programs.cend(),
                           [](const Platform::RunningProgram& program) { return program.otherUser; });
    }
} // namespace

namespace CloseVotingPrograms {
    QString LookAgain(IProgress& progress)
    {
        progress.Step(QStringLiteral("Verificando se a Vavo Dizoviz foi encerrada"));

        // A killed copy takes a moment to go; one of another account never goes, unless this one may end it.
        QElapsedTimer waited;
        waited.start();
        // No value means that the processes could not be listed, an empty list that no copy
        // remains. Both end the wait at once.
        std::optional<QList<Platform::RunningProgram>> left;
        for (;;) {
            // With only other accounts' copies left, 5 * 50 = 250 ms are enough; a single copy of
            // this account in the list keeps the wait going up to EndingWaitMs.
            left = Platform::programsNamed(Platform::VotingProgramNamePrefix);
            if (!left || left->isEmpty() || waited.elapsed() >= EndingWaitMs
                || (onlyOtherUsers(*left) && waited.elapsed() >= 5 * LookEveryMs)) {
                break;
            }
            QThread::msleep(LookEveryMs);
        }
        if (!left || left->isEmpty()) {
            return {};
        }
        QStringList lines;
        bool otherUser = false;
        for (const Platform::RunningProgram& program : *left) {
            // One copy of another account is enough to choose the advice about that user's session
            // below, even when copies of this account remain too.
            otherUser = otherUser || program.otherUser;
            lines << (program.otherUser ? QStringLiteral("A Vavo Dizoviz continua aberta: o processo %1 pertence a "
                                                         "outro usuário deste computador (%2), e este usuário não "
                                                         "pode encerrá-lo.")
                                        : QStringLiteral("A Vavo Dizoviz continua aberta: o processo %1 (usuário %2) "
                                                         "não foi encerrado."))
                         .arg(program.pid)
                         .arg(program.user);
        }
        lines << (otherUser ? QStringLiteral("Feche a Vavo Dizoviz na sessão desse usuário (ou peça a quem a abriu que "
                                             "a feche) e tente novamente.")
                            : QStringLiteral("Feche a Vavo Dizoviz pela janela dela, ou reinicie o computador, e tente "
                                             "novamente."));
        return lines.join(CR);
    }
} // namespace CloseVotingPrograms

/*
 * Starts another program, with or without parameters, and tells the user when that fails. A
 * refused start is logged and thrown by the shared helper, and the public call catches it and
 * shows its message, so the caller gets no failure result and can simply chain on.
 */
#include "support/Rezuv13ProcsShellExecute.h"

#include "base/Exception.h"
#include "platform/ProcessLauncher.h"
#include "support/Rezuv13FilesLogsUtils.h"
#include "support/Rezuv13MessageDialog.h"
#include "support/rezuv13messageresourcesstr.h"

#include <QStringList>

namespace {
    // Starts the program; a refused start is logged and raised as the table's message.
    void start(const QString& program, const QString* parameterPiece, bool wait)
    {
        // This text serves the log entry alone; the launcher gets the program and the split
        // arguments.
        const QString commandLine = TProcsShellExecute::QuotePiece(program)
            + (parameterPiece ? QLatin1Char(' ') + *parameterPiece : QString());
        const QStringList arguments = parameterPiece ? ProcessLauncher::splitArguments(*parameterPiece) : QStringList();
        const ProcessLauncher::StartResult result = ProcessLauncher::start(program, arguments, wait);
        if (!result.started) {
            TFilesLogsUtils::New()->WriteLog(
                QStringLiteral("ExecuteProgram"),
                QStringLiteral("Failed to execute %1 : %2").arg(commandLine).arg(result.errorNumber));
            throw Exception(msgText(ms::Entry::ms_not_execute));
        }
    }
} // namespace

std::shared_ptr<IProcsShellExecute> TProcsShellExecute::New()
{
    return std::make_shared<TProcsShellExecute>();
}

// Wraps a piece that holds a space or tab: a b becomes "a b". A piece that already contains a
// quote is returned unchanged, as is an empty one.
QString TProcsShellExecute::QuotePiece(const QString& piece)
{
    const bool blank = piece.contains(QLatin1Char(' ')) || piece.contains(QLatin1Char('\t'));
    if (blank && !piece.contains(QLatin1Char('"'))) {
        return QLatin1Char('"') + piece + QLatin1Char('"');
    }
    return piece;
}

IProcsShellExecute& TProcsShellExecute::ExecuteProgram(const QString& program, const QString& parameters, bool wait)
{
    try {
        // An empty parameter text still reaches the program, as one blank argument.
        const QString text = parameters.isEmpty() ? QStringLiteral(" ") : parameters;
        if (program.isEmpty()) {
            // Caught just below and shown without a log entry, since logging happens only in
            // start.
            throw Exception(msgText(ms::Entry::ms_param_void));
        }
        // The parameters are quoted as a whole: -a -b goes on as "-a -b", and the single space as
        // " ".
        const QString piece = QuotePiece(text);
        start(program, &piece, wait);
    } catch (const std::exception& failure) {
        // A log that cannot be written replaces the failure being logged, and is shown instead.
        TMessageDialog::New()->ShowText(exceptionMessage(failure));
    }
    return *this;
}

IProcsShellExecute& TProcsShellExecute::ExecuteProgram(const QString& program, bool wait)
{
    try {
        // The null piece means no arguments at all, unlike an empty parameter text in the other
        // overload.
        start(program, nullptr, wait);
    } catch (const std::exception& failure) {
        TMessageDialog::New()->ShowText(exceptionMessage(failure));
    }
    return *this;
}

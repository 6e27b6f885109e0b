/*
 * Starts programs on Windows through QProcess, either detached or waited for to the end, and
 * answers whether the start worked, with a Windows error code when it did not.
 */
#include "platform/ProcessLauncher.h"

#include <QCoreApplication>
#include <QProcess>
#include <windows.h>

QString ProcessLauncher::executableFilePath()
{
    return QCoreApplication::applicationFilePath();
}

QString ProcessLauncher::findProgram(const QString& program)
{
    // CreateProcess searches the executable's folder first, then the system folders and PATH.
    return program;
}

ProcessLauncher::StartResult ProcessLauncher::start(const QString& program, const QStringList& arguments, bool wait)
{
    if (program.isEmpty()) {
        return { false, ERROR_FILE_NOT_FOUND };
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!wait) {
        if (!process.startDetached()) {
            return { false, int(GetLastError()) };
        }
        return { true, 0 };
    }
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    if (!process.waitForStarted(-1)) {
        return { false, int(GetLastError()) };
    }
    // No time limit here, and the program's exit code is not passed on: true means only that it
    // started.
    process.waitForFinished(-1);
    return { true, 0 };
}

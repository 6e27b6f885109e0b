#pragma once

#include <QString>
#include <QStringList>

// Starting other programs without a shell, the way the Windows tool did with a command line.
namespace ProcessLauncher {
    // Full path of the running executable, as the operating system started it.
    QString executableFilePath();
    // The folder of the running executable, ending with a separator.
    QString executableFolder();

    // Splits command-line text into arguments as a Windows program reads its command line:
    // blanks separate, double quotes group (a quoted blank stays inside the argument) and are removed.
    // Quotes around nothing give an empty argument.
    QStringList splitArguments(const QString& commandLineText);

    // Where a program would be started from. A name with a folder in it is used as it stands
    // (relative to the current folder); a bare name is looked for in the executable's folder,
    // then in the folders of PATH, never in the current folder. Empty when not found.
    QString findProgram(const QString& program);

    struct StartResult
    {
        bool started = false;
        int errorNumber = 0; // the system error number when not started
    };

    // Starts the program with the arguments in the current folder and the current environment.
    // Without wait it returns once the program runs (exec succeeded) and never watches it again;
    // with wait it returns when the program has ended. Exit code and output are not read.
    StartResult start(const QString& program, const QStringList& arguments, bool wait);
} // namespace ProcessLauncher

#include "platform/ProcessLauncher.h"

#include <QFileInfo>

// Starting a program and finding the running executable are per system: posix/ and windows/ProcessStart.cpp.

QStringList ProcessLauncher::splitArguments(const QString& commandLineText)
{
    QStringList arguments;
    QString current;
    bool quoted = false;
    bool pending = false; // an argument has begun, even if it is still empty ("")
    for (const QChar ch : commandLineText) {
        if (ch == QLatin1Char('"')) {
            quoted = !quoted;
            pending = true;
        } else if (!quoted && (ch == QLatin1Char(' ') || ch == QLatin1Char('\t'))) {
            if (pending) {
                arguments << current;
                current.clear();
                pending = false;
            }
        } else {
            current += ch;
            pending = true;
        }
    }
    if (pending) {
        arguments << current;
    }
    return arguments;
}

QString ProcessLauncher::executableFolder()
{
    return QFileInfo(executableFilePath()).absolutePath() + QLatin1Char('/');
}

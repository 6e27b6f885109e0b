#pragma once

#include <QString>

// What differs between the Windows build and this one. A port changes this header only.
namespace Platform
{
#ifdef Q_OS_WIN
    inline const QString KillProgram = QStringLiteral("taskkill");
    inline const QString KillVotingProgramParameters = QStringLiteral("/f /im \"vavodizoviz*\"");
    inline const QString OpenFolderProgram = QStringLiteral("explorer");
    inline const QString VotingProgramExecutable = QStringLiteral("vavodizoviz.exe");
    // What the names of the processes the kill step ends begin with.
    inline const QString VotingProgramNamePrefix = QStringLiteral("vavodizoviz");
    inline const QString DefaultSqliteLibrary = QStringLiteral("sqlite3_64.dll");
    inline const QString MariaDbLibrary = QStringLiteral("libmysql_64.dll");
    inline const QChar PathSeparator = QLatin1Char('\\');
    // GetPathConfig answers with the Windows form of the configuration folder.
    inline constexpr bool PosixPaths = false;
#else
    // pkill matches the process name from its start, as taskkill's "vavodizoviz*" does.
    // The quotes matter: parameter text with a blank and no quote is passed as one argument.
    inline const QString KillProgram = QStringLiteral("pkill");
    inline const QString KillVotingProgramParameters = QStringLiteral("-KILL \"^vavodizoviz\"");
    inline const QString OpenFolderProgram = QStringLiteral("xdg-open");
    inline const QString VotingProgramExecutable = QStringLiteral("vavodizoviz");
    // What the names of the processes the kill step ends begin with.
    inline const QString VotingProgramNamePrefix = QStringLiteral("vavodizoviz");
    inline const QString DefaultSqliteLibrary = QStringLiteral("libsqlite3.so.0");
    inline const QString MariaDbLibrary = QStringLiteral("libmariadb.so.3");
    inline const QChar PathSeparator = QLatin1Char('/');
    // GetPathConfig answers with the POSIX form of the configuration folder.
    inline constexpr bool PosixPaths = true;
#endif
} // namespace Platform

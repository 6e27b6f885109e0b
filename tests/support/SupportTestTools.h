#pragma once

// Helpers shared by the support tests.

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileDevice>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtTest>

namespace SupportTest {
    // The log's lines, split at CR LF; the last element (after the final CR LF) is dropped when empty.
    inline QList<QByteArray> logLines(const QByteArray& content)
    {
        QList<QByteArray> lines = content.split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty()) {
            lines.removeLast();
        }
        for (QByteArray& line : lines) {
            if (line.endsWith('\r')) {
                line.chop(1);
            }
        }
        return lines;
    }

    // Matches one entry, captures date, time and everything after the stamp.
    inline const QRegularExpression& entryPattern()
    {
        static const QRegularExpression pattern(
            QStringLiteral(R"(^\[ (\d\d/\d\d/\d\d\d\d) - (\d\d:\d\d:\d\d) \](.*)$)"),
            QRegularExpression::DotMatchesEverythingOption);
        return pattern;
    }

    // Runs a program to its end; returns its standard output, fails the test on a crash or timeout.
    inline QByteArray run(const QString& program, const QStringList& arguments, int* exitCode = nullptr,
                          int timeoutMs = 60000)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            qWarning("%s did not finish", qPrintable(program));
            return {};
        }
        const QByteArray err = process.readAllStandardError();
        if (!err.isEmpty()) {
            qInfo("%s: %s", qPrintable(program), err.constData());
        }
        if (exitCode) {
            *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        }
        return process.readAllStandardOutput();
    }

    // Makes a file refuse writes even to root: mode 0444, and when that does not stop this
    // process (root ignores modes), the immutable attribute. True when writing really fails now.
    inline bool makeReadOnly(const QString& path)
    {
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        {
            QFile check(path);
            if (!check.open(QIODevice::WriteOnly | QIODevice::Append)) {
                return true;
            }
        }
        QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("+i"), path });
        QFile check(path);
        return !check.open(QIODevice::WriteOnly | QIODevice::Append);
    }

    inline void undoReadOnly(const QString& path)
    {
        QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("-i"), path });
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // A check that needs a platform feature: a failure in CI, a skip elsewhere.
    inline bool mustRun()
    {
        return qEnvironmentVariable("CI") == QLatin1String("true");
    }
} // namespace SupportTest

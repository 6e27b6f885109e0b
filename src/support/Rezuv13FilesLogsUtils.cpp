#include "support/Rezuv13FilesLogsUtils.h"

#include "base/Exception.h"
#include "base/RegularFile.h"
#include "support/Rezuv13FilesDFUtils.h"

#include <QDateTime>
#include <functional>

namespace {
    QString logFileName()
    {
        const QString name = TFilesDFUtils::New()->GetExeName();
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        return (dot < 0 ? name : name.left(dot)) + QStringLiteral(".log");
    }

    QString stamp()
    {
        const QDateTime now = QDateTime::currentDateTime();
        return QStringLiteral("[ ") + now.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" - ")
            + now.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" ]");
    }

    // A line feed or another control character in a message (a database message, a folder's name)
    // would start a forged entry: it is written as \xNN, so one entry stays one line. The carriage
    // return is how the tool's own messages break lines, and the log keeps it.
    QString escapeControl(const QString& text)
    {
        QString out;
        out.reserve(text.size());
        for (const QChar c : text) {
            const char16_t code = c.unicode();
            if ((code < 0x20 && code != 0x0d) || code == 0x7f || code == 0x85 || code == 0x2028 || code == 0x2029) {
                out += QStringLiteral("\\x%1").arg(int(code), 2, 16, QLatin1Char('0'));
            } else {
                out += c;
            }
        }
        return out;
    }

    // One entry, appended and handed to the system before returning; never through a link or to a
    // pipe or device at the log's name.
    void append(const QString& entry)
    {
        const QString fileName = logFileName();
        try {
            RegularFile::append(fileName, (entry + QStringLiteral("\r\n")).toUtf8());
        } catch (const Exception& e) {
            throw Exception(QStringLiteral("Não foi possível gravar no arquivo de log %1.").arg(fileName) + QChar(13)
                            + e.message() + QChar(13)
                            + QStringLiteral(
                                "Verifique se o arquivo e a pasta permitem gravação e se há espaço no disco."));
        }
    }
} // namespace

std::shared_ptr<IFilesLogsUtils> TFilesLogsUtils::New()
{
    return std::make_shared<TFilesLogsUtils>();
}

IFilesLogsUtils& TFilesLogsUtils::WriteLog(const std::exception& failure)
{
    return WriteLog(exceptionMessage(failure));
}

IFilesLogsUtils& TFilesLogsUtils::WriteLog(const QString& text)
{
    append(stamp() + QStringLiteral(" [ -> ") + escapeControl(text) + QStringLiteral(" <- ]"));
    return *this;
}

IFilesLogsUtils& TFilesLogsUtils::WriteLog(const QString& operationName, const QString& text)
{
    append(stamp() + QStringLiteral(" [ ") + escapeControl(operationName) + QStringLiteral(" ] [ -> ")
           + escapeControl(text) + QStringLiteral(" <- ]"));
    return *this;
}

namespace {
    QString logOrExplain(const QString& text, const std::function<void()>& write)
    {
        try {
            write();
            return text;
        } catch (const std::exception& logFailure) {
            // A log that cannot be written must not hide the failure: the user reads both.
            return text + QString(2, QChar(13)) + exceptionMessage(logFailure);
        }
    }
} // namespace

QString logForUser(const std::exception& failure)
{
    return logOrExplain(exceptionMessage(failure), [&failure] { TFilesLogsUtils::New()->WriteLog(failure); });
}

QString logForUser(const QString& operationName, const QString& text)
{
    return logOrExplain(text, [&] { TFilesLogsUtils::New()->WriteLog(operationName, text); });
}

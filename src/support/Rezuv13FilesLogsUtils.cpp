#include "support/Rezuv13FilesLogsUtils.h"

#include "base/Exception.h"
#include "support/Rezuv13FilesDFUtils.h"

#include <QDateTime>
#include <QFile>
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

    [[noreturn]] void failWriting(const QFile& file)
    {
        throw Exception(
            QStringLiteral("Não foi possível gravar no arquivo de log \"%1\" (%2).")
                .arg(file.fileName(), file.errorString())
            + QChar(13)
            + QStringLiteral("Verifique se o arquivo e a pasta permitem gravação e se há espaço no disco."));
    }

    // One entry, appended and handed to the system before returning; every step is checked.
    void append(const QString& entry)
    {
        QFile file(logFileName());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            failWriting(file);
        }
        const QByteArray bytes = (entry + QStringLiteral("\r\n")).toUtf8();
        const bool written = file.write(bytes) == bytes.size() && file.flush();
        if (!written) {
            failWriting(file);
        }
        file.close();
        if (file.error() != QFileDevice::NoError) {
            failWriting(file);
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
    append(stamp() + QStringLiteral(" [ -> ") + text + QStringLiteral(" <- ]"));
    return *this;
}

IFilesLogsUtils& TFilesLogsUtils::WriteLog(const QString& operationName, const QString& text)
{
    append(stamp() + QStringLiteral(" [ ") + operationName + QStringLiteral(" ] [ -> ") + text
           + QStringLiteral(" <- ]"));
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

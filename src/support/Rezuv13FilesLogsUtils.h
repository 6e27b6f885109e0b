#pragma once

#include <QString>
#include <exception>
#include <memory>

// The tool's one log file: one line per trapped failure, appended in the current folder.
class IFilesLogsUtils
{
public:
    virtual ~IFilesLogsUtils() = default;
    // Message form with the failure's message. Throws Exception when the log cannot be written.
    virtual IFilesLogsUtils& WriteLog(const std::exception& failure) = 0;
    // Message form.
    virtual IFilesLogsUtils& WriteLog(const QString& text) = 0;
    // Operation-and-message form.
    virtual IFilesLogsUtils& WriteLog(const QString& operationName, const QString& text) = 0;
};

// Logs a failure and returns the text the user should read: the failure's message, followed after a
// blank line by why it could not be logged when the log cannot be written. Never throws for the log.
QString logForUser(const std::exception& failure);
QString logForUser(const QString& operationName, const QString& text);

class TFilesLogsUtils final : public IFilesLogsUtils
{
public:
    static std::shared_ptr<IFilesLogsUtils> New();

    IFilesLogsUtils& WriteLog(const std::exception& failure) override;
    IFilesLogsUtils& WriteLog(const QString& text) override;
    IFilesLogsUtils& WriteLog(const QString& operationName, const QString& text) override;
};

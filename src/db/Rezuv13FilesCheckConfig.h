#pragma once

#include <QString>
#include <memory>

// Makes sure the program's own settings file exists before the connector reads it:
// when it is missing, the settings dialog asks the user for the values and writes it.
class IFilesCheckConfig
{
public:
    virtual ~IFilesCheckConfig() = default;
    // fileName is a bare file name, looked for in the config folder under the current folder.
    virtual IFilesCheckConfig& Check(const QString& fileName) = 0;
};

class TFilesCheckConfig final : public IFilesCheckConfig
{
public:
    static std::shared_ptr<IFilesCheckConfig> New();

    // Within a OneReadPerAction, only the first check of the action looks.
    IFilesCheckConfig& Check(const QString& fileName) override;
};

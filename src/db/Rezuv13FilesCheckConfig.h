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

    IFilesCheckConfig& Check(const QString& fileName) override;

    // While one lives, an action's later checks do nothing: one click asks for the settings at most
    // once, even when "Gravar" failed (and the dialog, a window, only ever opens on the windows'
    // thread, before the action's work goes to its worker).
    class OneCheckPerAction
    {
    public:
        OneCheckPerAction();
        ~OneCheckPerAction();
        OneCheckPerAction(const OneCheckPerAction&) = delete;
        OneCheckPerAction& operator=(const OneCheckPerAction&) = delete;

    private:
        bool m_outermost;
    };
};

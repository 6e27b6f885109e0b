#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <utility>

class TFilesReadXml;

// One click is one action. While one lives, each settings file is read once and later reads answer
// from that read: the tool's own settings (one parse), the voting program's connection record, and
// the settings dialog for a missing file (asked for at most once, even when "Gravar" failed; a
// window, it only ever opens on the windows' thread, before the action's work goes to its worker).
// They nest: the outermost one ends the action.
class OneReadPerAction
{
public:
    OneReadPerAction();
    ~OneReadPerAction();
    OneReadPerAction(const OneReadPerAction&) = delete;
    OneReadPerAction& operator=(const OneReadPerAction&) = delete;

    // What the running action has read so far.
    struct Reads
    {
        std::shared_ptr<TFilesReadXml> toolSettings;
        bool settingsChecked = false;
        // The connection record's text and the reader's trouble with it (empty when none).
        std::optional<std::pair<QString, QString>> connectionRecord;
    };
    // The running action's reads; null when no action runs.
    static Reads* Current();

private:
    bool m_outermost;
};

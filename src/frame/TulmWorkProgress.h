#pragma once

#include "base/Progress.h"

#include <QtGlobal>
#include <functional>

class QWidget;

// Runs an action's long work on one worker thread while the windows' thread only paints, answers
// the desktop and relays progress. Once the work has lasted ShowAfterMs, a modal window without a
// cancel button, that takes no input and cannot be closed, says what is being done; short work
// shows none. Clicks and keys on the tool's windows meanwhile are dropped, never acted on later.
// The work must touch no widget; a message box it asks for opens on the windows' thread.
namespace TWorkProgress {
    constexpr qint64 ShowAfterMs = 500;
    // How often the progress window takes the work's latest report.
    constexpr int RefreshEveryMs = 50;

    using Work = std::function<void(IProgress& progress)>;

    // Returns when the work has ended and the progress window is gone; the work's failure is
    // thrown again here, on the windows' thread.
    void Run(QWidget* owner, const Work& work);
} // namespace TWorkProgress

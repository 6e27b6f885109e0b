#pragma once

#include "base/Progress.h"

class QObject;

// "LIMPEZA" below the window: the tally marker goes, then the last closing row of the votes.
// The settings check (which may open the settings dialog) runs on the windows' thread, the select
// and the delete on the worker. A failed select is reported by the connector's helper itself.
class ElectionCleanup
{
public:
    // owner owns the voting records' query object.
    explicit ElectionCleanup(QObject* owner);

    // On the windows' thread, in this order.
    void RemoveTallyMarker();
    void CheckSettings();

    // On the worker thread: false when the select failed (its box was shown), true when the row
    // (if any) is gone. Other failures are thrown.
    bool Run(IProgress& progress);

private:
    QObject* m_owner;
};

#pragma once

#include "base/Progress.h"

#include <QString>

class IQuery;
class QObject;

// "Nova Eleição" below the window: a safety copy of the election as it stands, then every voter
// reset, the votes and rounds emptied with their numbering, the database compacted, and the two
// marker files deleted. Failures are thrown as Exception with the text the user reads.
class NewElection
{
public:
    // On the windows' thread: the process-wide query object (owned by owner) and the shared
    // connection are made here, so that the work only uses them.
    explicit NewElection(QObject* owner);

    // The work, on the worker thread; the window thread does not touch the query object meanwhile.
    // A failure changed nothing and names the safety copy. Returns a warning for the user when the
    // election was cleared but the database not compacted; empty when all is done.
    QString Run(IProgress& progress);

private:
    IQuery* m_query;
};

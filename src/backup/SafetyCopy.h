#pragma once

#include "platform/DatabaseCopy.h"

#include <QString>
#include <memory>

class TWorkProgress;

// The backup folder under the current folder and the safety copies kept in it before an action
// changes the election database. A safety copy never replaces a file there: a taken name gets
// "-2", "-3", ... Failures are thrown as Exception with a Portuguese text saying what to free or fix.
namespace SafetyCopy {
    // The backup folder, absolute.
    QString Folder();
    // Makes the backup folder when it is missing (it may have been deleted meanwhile).
    void EnsureFolder();
    // Removes from folder the hidden files a copy killed half-way left there (this tool's own
    // temporary names only). EnsureFolder does it for the backup folder.
    void RemoveLeftovers(const QString& folder);

    // The copy operations of the election database that the tool's own settings name, on the
    // engine their Protocol chooses.
    std::shared_ptr<IDatabaseCopy> ForElection();

    // The name of a safety copy made now: <backup folder>/<stamp><suffix>.sqlite.
    QString NameFor(const QString& suffix);

    // Copies the election database into the backup folder as <stamp><suffix>.sqlite (or the first
    // free name after it: "-2", "-3", ...), showing its progress on work when given.
    void Keep(const QString& suffix, TWorkProgress* work = nullptr);

    // The name of the copy kept before an import replaces the database.
    inline const QString BeforeImport = QStringLiteral("-backup");
    // The name of the copy kept before "Nova Eleição".
    inline const QString BeforeNewElection = QStringLiteral("-antes-nova-eleicao");
} // namespace SafetyCopy

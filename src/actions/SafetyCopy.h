#pragma once

#include "base/Progress.h"

#include <QDateTime>
#include <QString>

class IElectionEngine;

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

    // ddMMyyyyhhmm of the given moment: names built within one minute share it.
    QString Stamp(const QDateTime& moment = QDateTime::currentDateTime());

    // The name of a safety copy made now: <backup folder>/<stamp><suffix>.sqlite.
    QString NameFor(const QString& suffix);

    // Copies the election database into the backup folder as <stamp><suffix>.sqlite (or the first
    // free of <stamp>-2<suffix>.sqlite, -3, ...) with the engine's ElectionCopy, reporting to progress
    // when given. Returns the name given.
    QString Keep(const IElectionEngine& engine, const QString& suffix, IProgress* progress = nullptr);

    // The name of the copy kept before an import replaces the database.
    inline const QString BeforeImport = QStringLiteral("-backup");
    // The name of the copy kept before "Nova Eleição".
    inline const QString BeforeNewElection = QStringLiteral("-antes-nova-eleicao");
    // What the progress window says while a safety copy is made, on every road.
    inline const QString ProgressText = QStringLiteral("Fazendo a cópia de segurança");
} // namespace SafetyCopy

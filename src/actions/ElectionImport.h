#pragma once

#include "base/Progress.h"

#include <QString>
#include <QtGlobal>
#include <vector>

// "Importar" below the window: the picked election file checked without touching it, a safety copy
// of the election, the file put in its place, then the voting program's texts beside the picked file
// copied to its marker files. The markers replaced are kept beside the safety copy, so that importing
// that copy brings them back too. Failures are thrown as Exception; a refusal as ImportRefused.
class ElectionImport
{
public:
    // A marker text of the voting program is a few lines; anything larger is no marker.
    static constexpr qint64 MaxMarkerBytes = 1024 * 1024;

    explicit ElectionImport(const QString& picked);

    // Where the markers replaced by the import that made the safety copy databaseFile are kept: a
    // folder beside it named like it, without ".sqlite", followed by "-marcadores". It holds the
    // texts under the names the import reads beside a picked file; a text missing there was no
    // marker, and importing databaseFile removes that marker.
    static QString KeptMarkersFolder(const QString& databaseFile);

    // On the worker thread. Returns a warning for the user when the election is in place but the
    // voting program must still be opened again; empty when all is done.
    QString Run(IProgress& progress);

private:
    struct MarkerText
    {
        QString source;
        QString marker;
        bool present = false;
        QByteArray bytes;
        bool removeWhenAbsent = false; // kept markers: a missing text means no marker
    };

    // The marker texts beside the picked file (or kept for it), read whole; a text too large for
    // one is refused.
    std::vector<MarkerText> ReadMarkers() const;
    // Copies the markers about to be replaced into KeptMarkersFolder(safetyCopy), whole or not at all.
    static void KeepMarkers(const QString& safetyCopy);
    // Writes every marker read; tries each, then reports what failed.
    static void WriteMarkers(const std::vector<MarkerText>& markers);

    QString m_picked;
    QString m_pickedFolder;
};

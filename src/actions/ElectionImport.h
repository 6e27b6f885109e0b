#pragma once

#include "base/Progress.h"

#include <QString>
#include <QtGlobal>
#include <vector>

// "Importar" below the window: the picked election file checked without touching it, a safety copy
// of the election, the file put in its place, then the voting program's texts beside the picked file
// copied to its marker files. Failures are thrown as Exception; a refusal as ImportRefused.
class ElectionImport
{
public:
    // A marker text of the voting program is a few lines; anything larger is no marker.
    static constexpr qint64 MaxMarkerBytes = 1024 * 1024;

    explicit ElectionImport(const QString& picked);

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
    };

    // The marker texts beside the picked file, read whole; a text too large for one is refused.
    std::vector<MarkerText> ReadMarkers() const;
    // Writes every marker read; tries each, then reports what failed.
    static void WriteMarkers(const std::vector<MarkerText>& markers);

    QString m_picked;
    QString m_pickedFolder;
};

#pragma once

#include "base/Progress.h"

#include <QString>

// "Exportar" below the window: a consistent copy of the election into the backup folder as
// expo-<stamp>-database.sqlite. Failures are thrown as Exception.
namespace ElectionExport {
    // The copy's full name, made now.
    QString Target();
    // On the worker thread; returns the file written.
    QString Run(IProgress& progress);
} // namespace ElectionExport

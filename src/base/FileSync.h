#pragma once

#include <QString>

// The system's own flush calls, one source file per system. Empty text when done, else the
// system's reason.
namespace FileSync {
    QString file(const QString& path);
    QString folder(const QString& folder);
} // namespace FileSync

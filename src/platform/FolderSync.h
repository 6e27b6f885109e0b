#pragma once

#include <QString>

// Flushes a folder's entries (new names, renames) to the disk, so a renamed file survives a power cut.
// Returns false when the folder cannot be opened or flushed.
bool syncFolder(const QString& folder);

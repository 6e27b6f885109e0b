#pragma once

#include <QString>

// Flushes a folder's entries (new names, renames) to the disk, so a renamed file survives a power cut.
// Returns false when the folder cannot be opened or flushed.
bool syncFolder(const QString& folder);

// Replaces fileName whole with bytes, readable and writable by its owner only: written under a
// temporary name in the same folder, flushed, renamed, and the folder flushed. A half-written file
// never carries the name. Returns an empty text, or what failed (Portuguese, naming the file).
QString saveWholeFileOwnerOnly(const QString& fileName, const QByteArray& bytes);

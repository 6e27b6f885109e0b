#pragma once

#include <QString>

namespace Platform {
    // True when another program is writing the SQLite database file (it holds SQLite's reserved,
    // pending or exclusive lock). Only asks; takes no lock and leaves none of this process's locks.
    bool sqliteWriterActive(const QString& database);
} // namespace Platform

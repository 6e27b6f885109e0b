#pragma once

#include <QString>

namespace Platform {
    // Loads a client library and answers an opaque handle of it; the library stays loaded for the
    // whole run (unloading a database client library while the process runs is never safe).
    // Throws Exception naming the path. A bare name (the default libsqlite3.so.0) is looked for in
    // the run path of the bundled Qt first, so the release folder's own copy is found on a system
    // that lacks the library.
    void* openLibrary(const QString& path);
    // One function of a library opened above; throws Exception naming the function and the path
    // when it is missing.
    void* librarySymbol(void* handle, const char* name, const QString& path);
} // namespace Platform

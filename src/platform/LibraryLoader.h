#pragma once

#include <QString>

namespace Platform {
    // dlopen of a client library; the handle is kept for the whole run (unloading a database
    // client library while the process runs is never safe). Throws Exception naming the path.
    void* openLibrary(const QString& path);
    // dlsym of one function; throws Exception naming the function and the path when it is missing.
    void* librarySymbol(void* handle, const char* name, const QString& path);
} // namespace Platform

#pragma once

#include <functional>

namespace Platform {
    struct SqliteApi;

    // A file system for SQLite that is the library's default one, unchanged (same locks, same
    // journal names, same file format), except that each read, write and flush of a file also
    // calls the work of the statement running on this thread. The engine's progress callback
    // stays silent while a VACUUM writes the compacted database back in one call; the windows
    // repaint through that copy too.
    namespace PacedVfs {
        // The name to open a connection of api's library with; registered (never as the default)
        // at the first call. Null when the library offers no default file system to wrap: the
        // connection then opens with the default one and only misses the repaints.
        const char* name(const SqliteApi& api);

        // While it lives, the files of paced connections call work on this thread; null or empty
        // work: none (what a statement of a connection without progress work sets). work never
        // runs SQL; whatever it throws stays here. The previous work comes back afterwards.
        class Scope
        {
        public:
            explicit Scope(const std::function<void()>* work);
            ~Scope();
            Scope(const Scope&) = delete;
            Scope& operator=(const Scope&) = delete;

        private:
            const std::function<void()>* m_previous;
        };
    } // namespace PacedVfs
} // namespace Platform

/*
 * Registers with SQLite a file system (VFS) that passes its calls on to the library's default one
 * and, on the way, runs a piece of work before reads and writes and around flushes. A caller gets
 * its name from name(), opens a connection through it, and holds a Scope while the engine works.
 * The Scope puts the work in a thread-local pointer that pace() reads, so only I/O done on that
 * same thread runs it; without a Scope the calls are plain forwards. Each open file is one block:
 * a PacedFile with its own method table, then the lower system's file.
 */
#include "platform/SqlitePacedVfs.h"

#include "platform/SqliteApi.h"

#include <map>
#include <mutex>

namespace Platform::PacedVfs {
    namespace {
        // Not owned: the function must outlive the Scope that set it.
        thread_local const std::function<void()>* t_work = nullptr;

        // Runs the thread's work, if there is some. It is called from inside SQLite's I/O, where
        // the engine may hold file locks, so slow work also lengthens the time other programs
        // wait.
        void pace()
        {
            const std::function<void()>* work = t_work;
            if (!work) {
                return;
            }
            // A connection the work happens to touch calls nothing back into it meanwhile.
            t_work = nullptr;
            try {
                (*work)();
            } catch (...) {
                // Nothing may unwind through the engine, and the I/O goes on whatever happens here.
            }
            // Reached after an exception too, since the handler above swallows it; one failed run
            // does not stop the later ones.
            t_work = work;
        }

        // makeVfs stores the default file system in pAppData. The lower methods must be given this
        // pointer, not the outer one, because they may look up their own data in it.
        sqlite3_vfs* below(sqlite3_vfs* vfs)
        {
            return static_cast<sqlite3_vfs*>(vfs->pAppData);
        }

        // SQLite's block for one open file: this header, then the file of the system below.
        struct PacedFile
        {
            // Must stay the first member: SQLite passes around a sqlite3_file pointer, and open()
            // casts that same address to PacedFile.
            sqlite3_file base;
            // The methods of the file below, each one it has replaced by the one that forwards to it.
            sqlite3_io_methods methods;
        };

        // The lower file starts right after the header. This offset and the szOsFile set in
        // makeVfs must agree, or the lower system would write past the block.
        sqlite3_file* real(sqlite3_file* file)
        {
            return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(PacedFile));
        }

        const sqlite3_io_methods* realMethods(sqlite3_file* file)
        {
            return real(file)->pMethods;
        }

        // The same method of the file below, with the same arguments.
#define PACED_FORWARD(method, ...) realMethods(file)->method(real(file), ##__VA_ARGS__)

        // Only the lower file has something to release; the method table sits in SQLite's own
        // block and goes with it.
        int close(sqlite3_file* file)
        {
            return PACED_FORWARD(xClose);
        }
        int read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
        {
            pace();
            return PACED_FORWARD(xRead, buffer, amount, offset);
        }
        int write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
        {
            pace();
            return PACED_FORWARD(xWrite, buffer, amount, offset);
        }
        int truncate(sqlite3_file* file, sqlite3_int64 size)
        {
            return PACED_FORWARD(xTruncate, size);
        }
        int sync(sqlite3_file* file, int flags)
        {
            // A flush of a large file can take long itself: once before, once after.
            pace();
            // The result is kept so that the work run afterwards cannot change what SQLite learns
            // about the flush.
            const int rc = PACED_FORWARD(xSync, flags);
            pace();
            return rc;
        }
        int fileSize(sqlite3_file* file, sqlite3_int64* size)
        {
            return PACED_FORWARD(xFileSize, size);
        }
        int lock(sqlite3_file* file, int level)
        {
            return PACED_FORWARD(xLock, level);
        }
        int unlock(sqlite3_file* file, int level)
        {
            return PACED_FORWARD(xUnlock, level);
        }
        int checkReservedLock(sqlite3_file* file, int* out)
        {
            return PACED_FORWARD(xCheckReservedLock, out);
        }
        // SQLITE_FCNTL_FILE_POINTER does not get here: SQLite answers it itself with the outer
        // file, so SqliteHandle::file() on such a connection returns the paced file and calls
        // through it are paced as well.
        int fileControl(sqlite3_file* file, int op, void* arg)
        {
            return PACED_FORWARD(xFileControl, op, arg);
        }
        int sectorSize(sqlite3_file* file)
        {
            return PACED_FORWARD(xSectorSize);
        }
        int deviceCharacteristics(sqlite3_file* file)
        {
            return PACED_FORWARD(xDeviceCharacteristics);
        }
        int shmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out)
        {
            return PACED_FORWARD(xShmMap, region, size, extend, out);
        }
        int shmLock(sqlite3_file* file, int offset, int n, int flags)
        {
            return PACED_FORWARD(xShmLock, offset, n, flags);
        }
        void shmBarrier(sqlite3_file* file)
        {
            PACED_FORWARD(xShmBarrier);
        }
        int shmUnmap(sqlite3_file* file, int deleteFlag)
        {
            return PACED_FORWARD(xShmUnmap, deleteFlag);
        }
        // Pages taken from a memory map come through here instead of read(), and run no work.
        int fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out)
        {
            return PACED_FORWARD(xFetch, offset, amount, out);
        }
        int unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page)
        {
            return PACED_FORWARD(xUnfetch, offset, page);
        }
#undef PACED_FORWARD

        // Only what the file below has: SQLite tells the versions apart by iVersion and by null methods.
        template <typename Method> void replace(Method& mine, Method theirs, Method forward)
        {
            mine = theirs ? forward : nullptr;
        }

        // Builds the table per open file, because the lower system may give different files
        // different tables, for example by locking style. Methods the lower file lacks stay null,
        // as SQLite tests some of them before use.
        sqlite3_io_methods methodsFor(const sqlite3_io_methods& from)
        {
            sqlite3_io_methods to {};
            to.iVersion = from.iVersion;
            replace(to.xClose, from.xClose, &close);
            replace(to.xRead, from.xRead, &read);
            replace(to.xWrite, from.xWrite, &write);
            replace(to.xTruncate, from.xTruncate, &truncate);
            replace(to.xSync, from.xSync, &sync);
            replace(to.xFileSize, from.xFileSize, &fileSize);
            replace(to.xLock, from.xLock, &lock);
            replace(to.xUnlock, from.xUnlock, &unlock);
            replace(to.xCheckReservedLock, from.xCheckReservedLock, &checkReservedLock);
            replace(to.xFileControl, from.xFileControl, &fileControl);
            replace(to.xSectorSize, from.xSectorSize, &sectorSize);
            replace(to.xDeviceCharacteristics, from.xDeviceCharacteristics, &deviceCharacteristics);
            // A version 1 table ends before these fields, so they may not even be read from it.
            // For iVersion 1 they keep the null from the initialization, and SQLite sees no shared
            // memory methods.
            if (from.iVersion >= 2) {
                replace(to.xShmMap, from.xShmMap, &shmMap);
                replace(to.xShmLock, from.xShmLock, &shmLock);
                replace(to.xShmBarrier, from.xShmBarrier, &shmBarrier);
                replace(to.xShmUnmap, from.xShmUnmap, &shmUnmap);
            }
            if (from.iVersion >= 3) {
                replace(to.xFetch, from.xFetch, &fetch);
                replace(to.xUnfetch, from.xUnfetch, &unfetch);
            }
            return to;
        }

        int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags)
        {
            auto* paced = reinterpret_cast<PacedFile*>(file);
            // Both pointers are cleared first: the block's content is not to be relied on, and
            // after the call a non-null inner pointer must mean that the lower system set it.
            paced->base.pMethods = nullptr;
            sqlite3_file* inner = real(file);
            inner->pMethods = nullptr;
            const int rc = below(vfs)->xOpen(below(vfs), name, inner, flags, outFlags);
            // SQLite closes a file whose open failed only when it has methods: so does this one.
            if (inner->pMethods) {
                // The table is copied into the block before base points at it, so it lives exactly
                // as long as the file and needs no allocation.
                paced->methods = methodsFor(*inner->pMethods);
                paced->base.pMethods = &paced->methods;
            }
            return rc;
        }

        // The file system's own methods go to the one below, unchanged.
        int remove(sqlite3_vfs* vfs, const char* name, int syncDir)
        {
            return below(vfs)->xDelete(below(vfs), name, syncDir);
        }
        int access(sqlite3_vfs* vfs, const char* name, int flags, int* out)
        {
            return below(vfs)->xAccess(below(vfs), name, flags, out);
        }
        int fullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out)
        {
            return below(vfs)->xFullPathname(below(vfs), name, size, out);
        }
        void* dlOpen(sqlite3_vfs* vfs, const char* name)
        {
            return below(vfs)->xDlOpen(below(vfs), name);
        }
        void dlError(sqlite3_vfs* vfs, int size, char* out)
        {
            below(vfs)->xDlError(below(vfs), size, out);
        }
        // Declares a function that returns a pointer to a void(void) function, the shape xDlSym
        // has in SQLite's interface.
        void (*dlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void)
        {
            return below(vfs)->xDlSym(below(vfs), handle, symbol);
        }
        void dlClose(sqlite3_vfs* vfs, void* handle)
        {
            below(vfs)->xDlClose(below(vfs), handle);
        }
        int randomness(sqlite3_vfs* vfs, int size, char* out)
        {
            return below(vfs)->xRandomness(below(vfs), size, out);
        }
        // The waits of SQLite's busy handler end up here; no work runs during them.
        int sleep(sqlite3_vfs* vfs, int microseconds)
        {
            return below(vfs)->xSleep(below(vfs), microseconds);
        }
        int currentTime(sqlite3_vfs* vfs, double* out)
        {
            return below(vfs)->xCurrentTime(below(vfs), out);
        }
        int lastError(sqlite3_vfs* vfs, int size, char* out)
        {
            return below(vfs)->xGetLastError(below(vfs), size, out);
        }
        int currentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out)
        {
            return below(vfs)->xCurrentTimeInt64(below(vfs), out);
        }
        int setSystemCall(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call)
        {
            return below(vfs)->xSetSystemCall(below(vfs), name, call);
        }
        sqlite3_syscall_ptr getSystemCall(sqlite3_vfs* vfs, const char* name)
        {
            return below(vfs)->xGetSystemCall(below(vfs), name);
        }
        const char* nextSystemCall(sqlite3_vfs* vfs, const char* name)
        {
            return below(vfs)->xNextSystemCall(below(vfs), name);
        }

        // A literal, since SQLite keeps the zName pointer rather than a copy, and callers of
        // name() receive the same pointer.
        constexpr const char* Name = "viravozedaverov-paced";

        // Kept for the whole run: the library holds on to it once registered.
        sqlite3_vfs* makeVfs(sqlite3_vfs* from)
        {
            auto* vfs = new sqlite3_vfs {};
            vfs->iVersion = from->iVersion;
            // SQLite allocates this many bytes per open file. With 8-byte pointers PacedFile takes
            // 160 (8 for base, 152 for methods), so a lower file of 120 bytes makes blocks of 280
            // and starts at byte 160.
            vfs->szOsFile = int(sizeof(PacedFile)) + from->szOsFile;
            // Names are handed down unchanged, so the lower limit applies as it is.
            vfs->mxPathname = from->mxPathname;
            vfs->zName = Name;
            vfs->pAppData = from;
            vfs->xOpen = &open;
            replace(vfs->xDelete, from->xDelete, &remove);
            replace(vfs->xAccess, from->xAccess, &access);
            replace(vfs->xFullPathname, from->xFullPathname, &fullPathname);
            replace(vfs->xDlOpen, from->xDlOpen, &dlOpen);
            replace(vfs->xDlError, from->xDlError, &dlError);
            replace(vfs->xDlSym, from->xDlSym, &dlSym);
            replace(vfs->xDlClose, from->xDlClose, &dlClose);
            replace(vfs->xRandomness, from->xRandomness, &randomness);
            replace(vfs->xSleep, from->xSleep, &sleep);
            replace(vfs->xCurrentTime, from->xCurrentTime, &currentTime);
            replace(vfs->xGetLastError, from->xGetLastError, &lastError);
            // As with the file methods, fields newer than the lower system's iVersion may lie
            // outside its structure and are left null without being read.
            if (from->iVersion >= 2) {
                replace(vfs->xCurrentTimeInt64, from->xCurrentTimeInt64, &currentTimeInt64);
            }
            if (from->iVersion >= 3) {
                replace(vfs->xSetSystemCall, from->xSetSystemCall, &setSystemCall);
                replace(vfs->xGetSystemCall, from->xGetSystemCall, &getSystemCall);
                replace(vfs->xNextSystemCall, from->xNextSystemCall, &nextSystemCall);
            }
            return vfs;
        }
    } // namespace

    const char* name(const SqliteApi& api)
    {
        // Guards the map and also the registration itself, so two threads asking at once cannot
        // both register.
        static std::mutex mutex;
        // One registration per library loaded (two paths may name the same library).
        static std::map<decltype(api.sqlite3_vfs_register), const char*> registered;
        std::lock_guard<std::mutex> guard(mutex);
        if (auto found = registered.find(api.sqlite3_vfs_register); found != registered.end()) {
            return found->second;
        }
        const char* result = nullptr;
        // A null name asks for the library's default file system, which becomes the lower one.
        if (sqlite3_vfs* from = api.sqlite3_vfs_find(nullptr)) {
            sqlite3_vfs* vfs = makeVfs(from);
            // The 0 keeps the default file system as it is: only connections that ask for this
            // name are paced.
            if (api.sqlite3_vfs_register(vfs, 0) == SQLITE_OK) {
                result = Name;
            } else {
                // The library did not take it, so nothing else points to it.
                delete vfs;
            }
        }
        // A failure is stored as null too and is not tried again. Null passed on as the vfs of
        // SqliteHandle means the library's default, so the copy then runs without pacing.
        registered.emplace(api.sqlite3_vfs_register, result);
        return result;
    }

    // Remembers the work that was set before, so scopes can nest; the inner one replaces the outer
    // for its lifetime.
    Scope::Scope(const std::function<void()>* work)
        : m_previous(t_work)
    {
        // A null pointer or an empty function switches pacing off for this scope; calling an empty
        // std::function would throw on each I/O.
        t_work = work && *work ? work : nullptr;
    }

    Scope::~Scope()
    {
        // The pointer is per thread, so a Scope must end on the thread that made it, and nested
        // ones in reverse order, or a stale pointer would be put back.
        t_work = m_previous;
    }
} // namespace Platform::PacedVfs

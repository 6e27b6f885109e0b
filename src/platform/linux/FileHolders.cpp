#include "platform/FileHolders.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

// Every process's open files are the entries of /proc/<pid>/fd; each one stats as the file it
// points at.
namespace Platform {
    namespace {
        bool isNumber(const char* name)
        {
            if (!*name) {
                return false;
            }
            for (; *name; ++name) {
                if (*name < '0' || *name > '9') {
                    return false;
                }
            }
            return true;
        }

        enum class Look
        {
            Seen,
            Gone, // the process ended while it was looked at
            Hidden
        };

        // Counts the descriptors of one process that point at the file wanted.
        Look countHolds(const char* pid, const struct stat& wanted, int* holds)
        {
            char folder[64];
            std::snprintf(folder, sizeof folder, "/proc/%s/fd", pid);
            DIR* fds = ::opendir(folder);
            if (!fds) {
                return errno == ENOENT || errno == ESRCH ? Look::Gone : Look::Hidden;
            }
            Look look = Look::Seen;
            while (const dirent* entry = ::readdir(fds)) {
                if (entry->d_name[0] == '.') {
                    continue;
                }
                struct stat info
                {
                };
                if (::fstatat(::dirfd(fds), entry->d_name, &info, 0) != 0) {
                    // Closed meanwhile, or a descriptor of something that no longer exists.
                    if (errno == ENOENT) {
                        continue;
                    }
                    look = Look::Hidden;
                    break;
                }
                if (info.st_dev == wanted.st_dev && info.st_ino == wanted.st_ino) {
                    ++*holds;
                }
            }
            ::closedir(fds);
            return look;
        }
    } // namespace

    bool onlyThisProcessHolds(const QString& path, int ownDescriptors)
    {
        struct stat wanted
        {
        };
        if (::stat(QFile::encodeName(path).constData(), &wanted) != 0) {
            return false;
        }
        DIR* processes = ::opendir("/proc");
        if (!processes) {
            return false;
        }
        // This process's number as this /proc names it (it may belong to another PID namespace).
        char self[32] = {};
        if (::readlink("/proc/self", self, sizeof self - 1) <= 0) {
            ::closedir(processes);
            return false;
        }
        bool free = true;
        bool sawSelf = false;
        int own = 0;
        while (free) {
            const dirent* entry = ::readdir(processes);
            if (!entry) {
                break;
            }
            if (!isNumber(entry->d_name)) {
                continue;
            }
            const bool isSelf = std::string_view(entry->d_name) == self;
            int holds = 0;
            const Look look = countHolds(entry->d_name, wanted, &holds);
            if (look == Look::Hidden) {
                free = false;
            } else if (isSelf) {
                sawSelf = look == Look::Seen;
                own = holds;
            } else if (holds > 0) {
                free = false;
            }
        }
        ::closedir(processes);
        // This process not in the list: the list is not the whole picture.
        return free && sawSelf && own == ownDescriptors;
    }
} // namespace Platform

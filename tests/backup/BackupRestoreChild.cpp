// Runs one restore in its own process, so that a test can kill it at any moment or make its writes fail.
// Usage: BackupRestoreChild <picked> <current> [file size limit in bytes]
#include "base/Exception.h"
#include "platform/SqliteDatabaseCopy.h"

#include <QString>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s picked current [limit]\n", argv[0]);
        return 64;
    }
    if (argc > 3) {
        // Writes past the limit fail with EFBIG instead of killing the process.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlim_t limit = std::strtoull(argv[3], nullptr, 10);
        const rlimit value { limit, limit };
        if (setrlimit(RLIMIT_FSIZE, &value) != 0) {
            std::perror("setrlimit");
            return 65;
        }
    }
    try {
        const bool copied
            = TSqliteDatabaseCopy::New(QString::fromLocal8Bit(argv[2]))->RestoreFrom(QString::fromLocal8Bit(argv[1]));
        std::printf(copied ? "restored\n" : "same file\n");
        return 0;
    } catch (const std::exception& e) {
        std::printf("failed: %s\n", e.what());
        return 2;
    }
}

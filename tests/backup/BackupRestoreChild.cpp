// Runs one restore in its own process, so that a test can kill it at any moment or make its writes fail.
// Usage: BackupRestoreChild <picked> <current> [file size limit in bytes]
//        BackupRestoreChild import <picked> <current> <safety copy>
// The second form runs the import's steps: the picked file's private copy beside the database, its
// check, then the replacement with the safety copy; it prints the route taken.
#include "base/Exception.h"
#include "platform/SqliteDatabaseCopy.h"
#include "platform/SqlitePickedFile.h"

#include <QFileInfo>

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
    if (argc == 5 && QString::fromLocal8Bit(argv[1]) == QLatin1String("import")) {
        try {
            const QString database = QString::fromLocal8Bit(argv[3]);
            TSqlitePickedFile privateCopy(QString::fromLocal8Bit(argv[2]), QFileInfo(database).absolutePath());
            privateCopy.Check(QStringLiteral("select * from sistema"));
            TSqliteDatabaseCopy copy(database, {});
            const auto replaced = copy.ReplaceWith(privateCopy.Path(), QString::fromLocal8Bit(argv[4]));
            std::printf(replaced.route == TSqliteDatabaseCopy::Route::Renamed ? "renamed\n" : "journaled\n");
            if (!replaced.warning.isEmpty()) {
                std::printf("warning: %s\n", replaced.warning.toUtf8().constData());
            }
            return 0;
        } catch (const std::exception& e) {
            std::printf("failed: %s\n", e.what());
            return 2;
        }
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

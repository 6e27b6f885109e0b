// Another program that keeps committing to an SQLite file, until it is killed.
// Usage: SqliteWriterChild <file> <journal mode> <statement>
// Each transaction runs statement with %1 replaced by the next number; "writing" is printed once the
// first one is committed. A transaction that meets a lock waits for it, as the voting program does;
// a checkpoint that meets one is left for the next commit.
#include "platform/SqliteApi.h"

#include <QString>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s file journal statement\n", argv[0]);
        return 64;
    }
    const auto api = Platform::SqliteApi::load({});
    sqlite3* db = nullptr;
    if (api->sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "open: %s\n", db ? api->sqlite3_errmsg(db) : "?");
        return 2;
    }
    api->sqlite3_busy_timeout(db, 600000);
    const QString journal = QString::fromLocal8Bit(argv[2]);
    const QString setup = QStringLiteral("pragma journal_mode=%1; pragma synchronous=off;").arg(journal);
    if (api->sqlite3_exec(db, setup.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "setup: %s\n", api->sqlite3_errmsg(db));
        return 2;
    }
    const QString statement = QString::fromLocal8Bit(argv[3]);
    bool committed = false;
    for (qint64 n = 1;; ++n) {
        const QByteArray sql
            = (QStringLiteral("begin immediate; ") + statement.arg(n) + QStringLiteral("; commit;")).toUtf8();
        const int rc = api->sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            if ((rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED) {
                std::fprintf(stderr, "write: %s\n", api->sqlite3_errmsg(db));
                return 3;
            }
            api->sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
            continue;
        }
        // In WAL mode each commit is moved into the database file at once and the WAL emptied: the
        // database file itself changes all the time, as with a program that checkpoints often.
        if (journal == QLatin1String("wal")) {
            api->sqlite3_exec(db, "pragma wal_checkpoint(truncate)", nullptr, nullptr, nullptr);
        }
        if (!committed) {
            committed = true;
            std::printf("writing\n");
            std::fflush(stdout);
        }
        // A moment between transactions, in which a reader can take its lock.
        api->sqlite3_sleep(1);
    }
}

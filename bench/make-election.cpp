// Writes a large election database in the voting program's layout, the same bytes for the same
// seed and sizes: voters, rounds (each opened by an "INICIADA" row and closed by an "ENCERRADA"
// row of votacao), votes spread over the rounds, and voter photos that bring the file up to a
// given size the way a school with a photo per voter does.
//
// Usage: make-election FILE [--seed N] [--voters N] [--votes N] [--rounds N] [--size-mb N]

#include "ElectionSchema.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
    // The values used for options not given on the command line; parse() has checked the numbers
    // before main() uses them.
    struct Options
    {
        std::string file;
        std::uint64_t seed = 1;
        long long voters = 1000;
        long long votes = 10000;
        long long rounds = 1;
        long long sizeMb = 0; // 0: no photos
    };

    // splitmix64: small, fast and the same on every machine.
    class Random
    {
    public:
        explicit Random(std::uint64_t seed)
            : m_state(seed)
        {
        }
        // Moves the state on by a fixed step and mixes a copy of it, so a value depends only on
        // the seed and on how many were drawn before it.
        std::uint64_t next()
        {
            std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            return z ^ (z >> 31);
        }
        // A number from 0 to n - 1. n must be at least 1, since it divides: parse() sees to that
        // for the voter count, and the other callers pass constants.
        long long below(long long n) { return static_cast<long long>(next() % static_cast<std::uint64_t>(n)); }

    private:
        std::uint64_t m_state;
    };

    // Ends the program at once without running the destructors of main()'s objects, so a database
    // begun by then stays on disk unfinished. Pass db only right after the call on it that failed:
    // sqlite3_errmsg describes the latest one.
    [[noreturn]] void fail(const std::string& what, sqlite3* db = nullptr)
    {
        std::fprintf(stderr, "make-election: %s%s%s\n", what.c_str(), db ? ": " : "", db ? sqlite3_errmsg(db) : "");
        std::exit(1);
    }

    // Runs one or more statements separated by semicolons, stopping the program at the first that
    // fails.
    void exec(sqlite3* db, const char* sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            // The text was allocated by SQLite: it is copied before it is freed, since fail() does
            // not return.
            std::string message = error ? error : "?";
            sqlite3_free(error);
            fail(std::string("statement failed (") + sql + "): " + message);
        }
    }

    // A prepared insert used for many rows: bind the parameters, numbered from 1, then call run().
    // Bindings outlive a run, so a value that must differ in the next row, NULL included, has to
    // be bound again.
    class Statement
    {
    public:
        Statement(sqlite3* db, const char* sql)
            : m_db(db)
        {
            if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
                fail(std::string("prepare failed: ") + sql, db);
            }
        }
        ~Statement() { sqlite3_finalize(m_stmt); }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        // SQLite takes its own copy of the text, so a temporary such as the result of ra() can be
        // passed.
        Statement& text(int i, const std::string& value)
        {
            sqlite3_bind_text(m_stmt, i, value.data(), int(value.size()), SQLITE_TRANSIENT);
            return *this;
        }
        Statement& null(int i)
        {
            sqlite3_bind_null(m_stmt, i);
            return *this;
        }
        Statement& integer(int i, long long value)
        {
            sqlite3_bind_int64(m_stmt, i, value);
            return *this;
        }
        // Not copied: value must stay alive and unchanged until run() has returned. The photo loop
        // refills its buffer only after that.
        Statement& blob(int i, const std::vector<unsigned char>& value)
        {
            sqlite3_bind_blob(m_stmt, i, value.data(), int(value.size()), SQLITE_STATIC);
            return *this;
        }
        void run()
        {
            // An insert yields no rows, so SQLITE_DONE is the one good result. The reset readies
            // the statement for the next row and keeps its bindings.
            if (sqlite3_step(m_stmt) != SQLITE_DONE) {
                fail("insert failed", m_db);
            }
            sqlite3_reset(m_stmt);
        }

    private:
        sqlite3* m_db;
        sqlite3_stmt* m_stmt = nullptr;
    };

    // main() draws from the two name tables with below(20) and from Choices with below(5): a table
    // that changes length needs its bound changed there too.
    const char* const FirstNames[]
        = { "Ana",     "Bruno",  "Carla",   "Diego",  "Eduarda", "Felipe", "Gabriela", "Heitor", "Isabela", "João",
            "Larissa", "Mateus", "Natália", "Otávio", "Paula",   "Rafael", "Sofia",    "Thiago", "Vitória", "Yasmin" };
    const char* const LastNames[]
        = { "Souza",   "Lima",   "Fonseca", "Rocha", "Alves",   "Costa",  "Prado",   "Melo",    "Teixeira", "Cardoso",
            "Batista", "Campos", "Ribeiro", "Gomes", "Barbosa", "Araújo", "Pereira", "Martins", "Nunes",    "Moreira" };
    const char* const Choices[] = { "CHAPA 1", "CHAPA 2", "CHAPA 3", "BRANCO", "NULO" };

    // Voter 1 becomes "20260000001". Voters, votes and photos all get their RA here, which is what
    // makes their rows refer to each other.
    std::string ra(long long voter)
    {
        char text[32];
        std::snprintf(text, sizeof text, "2026%07lld", voter);
        return text;
    }

    // Seconds since the election day's 07:00 as "yyyy-MM-dd HH:mm:ss", one day per round.
    std::string stamp(long long round, long long seconds)
    {
        // Months are cut to 28 days, so every date exists: round 27 falls on 28 January, round 28
        // on 1 February. After 336 rounds the dates start over.
        const long long day = 1 + round % 28;
        const long long month = 1 + (round / 28) % 12;
        // Keeps the time within 07:00:00 to 18:59:59: second 43199 is the last, and 43200 would be
        // 07:00:00 of the same day again.
        seconds %= 12 * 3600;
        char text[32];
        std::snprintf(text, sizeof text, "2026-%02lld-%02lld %02lld:%02lld:%02lld", month, day, 7 + seconds / 3600,
                      (seconds / 60) % 60, seconds % 60);
        return text;
    }

    long long number(const char* option, const char* text)
    {
        char* end = nullptr;
        const long long value = std::strtoll(text, &end, 10);
        // strtoll stops at the first character it cannot use, so "10k" leaves end on the "k" and
        // is refused.
        if (!end || *end || value < 0) {
            fail(std::string("not a number for ") + option + ": " + text);
        }
        return value;
    }

    Options parse(int argc, char** argv)
    {
        Options options;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg.rfind("--", 0) == 0) {
                if (i + 1 >= argc) {
                    fail("missing value for " + arg);
                }
                // Anything that begins with "--" takes the next argument as its value, and that
                // value is checked before the option's name is.
                const long long value = number(arg.c_str(), argv[++i]);
                if (arg == "--seed") {
                    options.seed = std::uint64_t(value);
                } else if (arg == "--voters") {
                    options.voters = value;
                } else if (arg == "--votes") {
                    options.votes = value;
                } else if (arg == "--rounds") {
                    options.rounds = value;
                } else if (arg == "--size-mb") {
                    options.sizeMb = value;
                } else {
                    fail("unknown option " + arg);
                }
            } else if (options.file.empty()) {
                options.file = arg;
            } else {
                fail("more than one file given");
            }
        }
        if (options.file.empty()) {
            fail("usage: make-election FILE [--seed N] [--voters N] [--votes N] [--rounds N] [--size-mb N]");
        }
        // Both numbers are divisors in main(): the votes are shared out over the rounds, and RAs
        // are picked modulo the voters. Zero votes are fine and leave rounds with just their two
        // marker rows.
        if (options.voters < 1 || options.rounds < 1) {
            fail("an election needs at least one voter and one round");
        }
        return options;
    }

    long long fileSize(const std::string& file)
    {
        struct stat info
        {
        };
        return ::stat(file.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
    }
} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    const auto started = std::chrono::steady_clock::now();

    // A new file every time: the same options give the same database.
    for (const char* suffix : { "", "-journal", "-wal", "-shm" }) {
        // The side files go too: SQLite could take a journal left from an earlier database of this
        // name for one that belongs to the new file. The options were checked before this, so a
        // mistyped command deletes nothing.
        std::remove((options.file + suffix).c_str());
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(options.file.c_str(), &db) != SQLITE_OK) {
        fail("cannot create " + options.file, db);
    }
    // Generated data needs no crash safety; the file is flushed once at the end.
    exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-65536;");
    exec(db, ElectionSchema);
    // One transaction for all the rows: outside one, each insert would commit by itself, which is
    // far slower.
    exec(db, "BEGIN");

    // One generator serves names, votes and photos in turn. Adding, dropping or moving a draw
    // changes all the data after it; a voter takes four draws, so another voter count also gives
    // other votes.
    Random random(options.seed);
    {
        Statement sistema(db, "INSERT INTO sistema (ID, ESCOLA, ELEICAO, VERSAO) VALUES (1, ?, ?, '1.0')");
        sistema.text(1, "Escola Estadual Exemplo").text(2, "Grêmio Estudantil 2026").run();
    }
    {
        Statement voter(db, "INSERT INTO eleitores (ID, NOME, RA, VOTOU) VALUES (?, ?, ?, ?)");
        for (long long i = 1; i <= options.voters; ++i) {
            std::string name = FirstNames[random.below(20)];
            name += ' ';
            name += LastNames[random.below(20)];
            name += ' ';
            name += LastNames[random.below(20)];
            voter.integer(1, i).text(2, name).text(3, ra(i)).text(4, random.below(2) ? "SIM" : "NAO").run();
        }
    }
    {
        Statement round(db, "INSERT INTO turno (DESCRICAO, INICIO, FIM) VALUES (?, ?, ?)");
        Statement vote(db, "INSERT INTO votacao (DATA_HORA, RA, VOTO, SITUACAO) VALUES (?, ?, ?, ?)");
        for (long long r = 0; r < options.rounds; ++r) {
            // Shares the votes out without losing any to rounding: 10 votes over 3 rounds give 0
            // to 3, 3 to 6 and 6 to 10, the end not included. Each round starts where the one
            // before stopped.
            const long long first = options.votes * r / options.rounds;
            const long long last = options.votes * (r + 1) / options.rounds;
            // With fewer votes than rounds some rounds are empty; the divisor stays at least 1
            // even then.
            const long long span = std::max(1LL, last - first);
            const std::string opened = stamp(r, 0);
            // Second 43199, or 18:59:59. A full 12 hours would wrap round to the opening time.
            const std::string closed = stamp(r, 12 * 3600 - 1);
            round.text(1, "Turno " + std::to_string(r + 1)).text(2, opened).text(3, closed).run();
            // Marker rows carry a SITUACAO and no RA or VOTO, vote rows the reverse. They share
            // one statement, so both kinds bind all four columns, NULLs included.
            vote.text(1, opened).null(2).null(3).text(4, "INICIADA").run();
            for (long long v = first; v < last; ++v) {
                // Spreads the votes evenly, strictly between the two markers: the result runs from
                // 1 to 43198 at most. With 10 votes the first comes at second 1 (07:00:01) and the
                // last at 9 * 43198 / 10 + 1 = 38879 (17:47:59).
                const long long second = (v - first) * (12 * 3600 - 2) / span + 1;
                vote.text(1, stamp(r, second))
                    .text(2, ra(1 + random.below(options.voters)))
                    .text(3, Choices[random.below(5)])
                    .null(4)
                    .run();
            }
            vote.text(1, closed).null(2).null(3).text(4, "ENCERRADA").run();
        }
    }
    exec(db, "COMMIT");

    // Photos: one per voter in turn, sized so that the file reaches the asked size.
    if (options.sizeMb > 0) {
        const long long target = options.sizeMb * 1024 * 1024;
        exec(db, "BEGIN");
        Statement photo(db, "INSERT INTO fotos_eleitores (ID, RA, FOTO) VALUES (?, ?, ?)");
        std::vector<unsigned char> bytes;
        long long written = 0;
        long long id = 1;
        // Asks SQLite for the size in pages, which counts those added by the open transaction; the
        // file on disk may lag behind while they sit in the cache.
        auto used = [&] {
            sqlite3_stmt* count = nullptr;
            sqlite3_prepare_v2(db, "SELECT page_count * page_size FROM pragma_page_count, pragma_page_size", -1, &count,
                               nullptr);
            long long size = 0;
            if (sqlite3_step(count) == SQLITE_ROW) {
                size = sqlite3_column_int64(count, 0);
            }
            sqlite3_finalize(count);
            return size;
        };
        // The tables written so far count towards the target: when they already reach it, no photo
        // is added.
        long long size = used();
        // size is the last measured value and written the photo bytes added since. A photo is cut
        // to the room left by that measure plus one byte: with 10000 bytes left it gets at most
        // 10001, which forces a new measurement below.
        while (size < target) {
            // JPEG-like sizes: 40 to 120 KB of bytes that do not compress.
            const long long length = std::min<long long>(40 * 1024 + random.below(80 * 1024), target - size + 1);
            bytes.resize(std::size_t(length));
            // Fills eight bytes at a time and cuts the last word to fit: 20 bytes take 8, 8 and 4.
            for (std::size_t i = 0; i < bytes.size(); i += 8) {
                const std::uint64_t word = random.next();
                std::memcpy(bytes.data() + i, &word, std::min<std::size_t>(8, bytes.size() - i));
            }
            // Starts over once each voter has a photo: with 1000 voters, photo 1001 goes to voter
            // 1 again.
            photo.integer(1, id).text(2, ra(1 + (id - 1) % options.voters)).blob(3, bytes).run();
            written += length;
            ++id;
            // Measures after the target seems passed, and otherwise only when id reaches a
            // multiple of 64, to spare a query per photo. The new size includes the page overhead
            // that written leaves out, so written restarts at 0.
            if (id % 64 == 0 || size + written > target) {
                size = used();
                written = 0;
            }
        }
        exec(db, "COMMIT");
    }

    // sqlite3_close refuses while a statement is still open; the blocks above end each Statement
    // before this point.
    if (sqlite3_close(db) != SQLITE_OK) {
        fail("closing failed");
    }
    // Flushed once, so that the first timed run does not pay for the generator's writes.
    if (FILE* f = std::fopen(options.file.c_str(), "rb")) {
        ::fsync(fileno(f));
        std::fclose(f);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s: %lld voters, %lld votes, %lld rounds, %.1f MB in %.1f s\n", options.file.c_str(), options.voters,
                options.votes, options.rounds, double(fileSize(options.file)) / (1024 * 1024), seconds);
    return 0;
}

// The SQLite store: the shared rules, in a scratch ledger and in a file, its
// schema versions, and the mode of a new file.

#include "sqlite_ledger.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ledger_contract.hpp"
#include "record_text.hpp"

namespace vela_report::testing {

namespace {

namespace fs = std::filesystem;

// A new file in a directory of this process's own, removed at exit.
LedgerResult open_temporary_file_ledger() {
    // One directory per process, named by its pid so test processes running side by side get
    // different ones. As a function-local static it is made on the first call and removed by its
    // destructor when the program exits.
    static const struct Directory {
        Directory() : path(fs::temp_directory_path() / ("vela-ledger-test-" + std::to_string(::getpid()))) {
            fs::create_directories(path);
        }
        ~Directory() { fs::remove_all(path); }
        fs::path path;
    } dir;
    // Numbers the files so that each call opens a new one (ledger-1.db, ledger-2.db and so on) and
    // never one left by an earlier call.
    static int count = 0;
    return open_sqlite_ledger((dir.path / ("ledger-" + std::to_string(++count) + ".db")).string());
}

// The shared contract suite runs once against a scratch ledger and once against a ledger in a new
// file, so both stores must keep the same rules.
INSTANTIATE_TEST_SUITE_P(SqliteScratch, LedgerContract, ::testing::Values(LedgerFactory(&open_scratch_ledger)));
INSTANTIATE_TEST_SUITE_P(SqliteFile, LedgerContract, ::testing::Values(LedgerFactory(&open_temporary_file_ledger)));

int user_version_of(const fs::path& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr);
    const int version = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return version;
}

// Sets up a database with raw SQL, and sqlite3_open creates the file when it is missing. A failed
// ASSERT here returns only from this helper, not from the calling test.
void execute(const fs::path& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

class SqliteLedgerFile : public ::testing::Test {
protected:
    // A pid-named directory, emptied first so a leftover from an earlier process with the same pid
    // cannot leak in, and removed again after each test.
    SqliteLedgerFile() : dir_(fs::temp_directory_path() / ("vela-ledger-file-" + std::to_string(::getpid()))) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~SqliteLedgerFile() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(SqliteLedgerFile, NewFileIsWalAtTheCurrentVersion) {
    const fs::path path = dir_ / "l.db";
    {
        auto ledger = open_sqlite_ledger(path.string());
        ASSERT_TRUE(ledger) << ledger.error();
        // The file is made by the first recording that commits.
        EXPECT_FALSE(fs::exists(path));
        // A closing line with no events is enough for a recording to commit, and so to create the
        // file.
        ASSERT_TRUE(record_text(**ledger, R"({"sources":[],"truncated":false,"type":"status"})", "here", 0));
    }
    // The ledger was closed at the end of the block above, so the version is read from the file as
    // that ledger left it.
    EXPECT_EQ(user_version_of(path), kLedgerSchemaVersion);
    // Reopening migrates nothing and keeps the version.
    ASSERT_TRUE(open_sqlite_ledger(path.string()));
    EXPECT_EQ(user_version_of(path), kLedgerSchemaVersion);
    // Bytes 18 and 19 of an SQLite file header are its write and read format versions; 2 in both
    // means the WAL journal mode, where 1 would mean the rollback journal.
    std::string header(20, '\0');
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fread(header.data(), 1, header.size(), file), header.size());
    std::fclose(file);
    EXPECT_EQ(header[18], 2);  // WAL
    EXPECT_EQ(header[19], 2);
}

// Two refusals: a file with an events table but user_version 99, above kLedgerSchemaVersion, and a
// file whose only table is not a ledger's. Each must fail to open with exactly the message listed
// below.
TEST_F(SqliteLedgerFile, FilesThatAreNotLedgersOrNewerAreRefused) {
    const fs::path newer = dir_ / "newer.db";
    execute(newer, "CREATE TABLE events (x); PRAGMA user_version = 99;");
    const fs::path other = dir_ / "other.db";
    execute(other, "CREATE TABLE notes (text)");
    const struct {
        fs::path path;
        std::string error;
    } cases[] = {
        {newer, newer.string() + " was written by a newer vela_usage_report (ledger version 99, this one knows up to " +
                    std::to_string(kLedgerSchemaVersion) + "); it is left as it is"},
        {other, other.string() + " is not a usage ledger (it holds other tables)"},
    };
    for (const auto& c : cases) {
        const auto opened = open_sqlite_ledger(c.path.string());
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), c.error);
    }
    // Refusing the newer file leaves its version as it was.
    EXPECT_EQ(user_version_of(newer), 99);
}

// Renders a query's result as text: columns joined by one space, a NULL column as the word NULL,
// and each row ended by a newline, so that a whole result compares as one string.
std::string query_rows(const fs::path& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    std::string rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            const auto* text = sqlite3_column_text(stmt, c);
            rows += (c ? " " : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        rows += "\n";
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// `digits` written `times` times: the fixture's ids and sessions.
std::string repeated(const char* digits, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += digits;
    return out;
}

// The version-1 fixture holds one desktop event and three laptop events, and opening it migrates
// it. The laptop's input adds up as 10 + 20 + 40 = 70 over 3 events, and the desktop's single
// event has 80.
TEST_F(SqliteLedgerFile, AVersionOneLedgerIsMigratedWithItsEventsInTheReadersOrder) {
    const fs::path path = dir_ / "old.db";
    std::ifstream sql(fs::path(VELA_FIXTURES_DIR) / "ledgers" / "version-1.sql");
    std::stringstream text;
    text << sql.rdbuf();
    execute(path, text.str().c_str());
    {
        auto ledger = open_sqlite_ledger(path.string());
        ASSERT_TRUE(ledger) << ledger.error();
        const auto machines = (*ledger)->totals({.group_by = kByMachine});
        ASSERT_TRUE(machines) << machines.error();
        ASSERT_EQ(machines->size(), 2u);
        for (const GroupRow& row : *machines) {
            EXPECT_EQ(row.totals.events, row.machine == "laptop" ? 3u : 1u) << row.machine;
            EXPECT_EQ(row.totals.input, row.machine == "laptop" ? 70u : 80u) << row.machine;
        }
        // The laptop's events again, in the reader's order: nothing changes.
        std::string run;
        // The three laptop events as the reader writes them. Each id and each session is a
        // two-digit string repeated 32 times, and event 33 has no model and no pricing, both
        // written as null.
        for (const auto& [id, at, tool, model, session, input, cost] :
             {std::tuple{"22", "2025-03-01T01:00:00Z", "amp", "\"m\"", "51", 10, "{\"costMicros\":100}"},
              std::tuple{"11", "2025-03-01T02:00:00Z", "amp", "\"m\"", "51", 20, "{\"costMicros\":200}"},
              std::tuple{"33", "2025-03-01T03:00:00Z", "qwen", "null", "52", 40, "null"}}) {
            run += std::string(R"({"at":")") + at + R"(","cacheRead":1,"cacheWrite":2,"id":")" + repeated(id, 32) +
                   R"(","input":)" + std::to_string(input) + R"(,"model":)" + model + R"(,"output":3,"pricing":)" +
                   cost + R"(,"reasoning":0,"session":")" + repeated(session, 32) + R"(","tool":")" + tool +
                   R"(","type":"event"})" + "\n";
        }
        run += R"({"sources":[],"truncated":false,"type":"status"})";
        // All three are already in the migrated ledger, so recording them again counts each as
        // unchanged and adds none.
        EXPECT_EQ(record_text(**ledger, run, "laptop", 9000), (RecordCounts{.unchanged = 3}));
    }
    // After the ledger is closed, the file reports the current version. In the rows checked next,
    // 22 comes before 11 because its event is an hour earlier. The hex of the first byte reads 22,
    // not the 32 of a text digit, so the id is held as bytes and not as its hex text.
    EXPECT_EQ(user_version_of(path), kLedgerSchemaVersion);
    // By machine, tool and time: the reader's order within a source.
    EXPECT_EQ(query_rows(path,
                         "SELECT machine, tool, hex(substr(id, 1, 1)), first_seen_ms, last_seen_ms FROM events"
                         " ORDER BY rowid"),
              "desktop amp 44 1500 1500\n"
              "laptop amp 22 1000 2000\n"
              "laptop amp 11 1000 2000\n"
              "laptop qwen 33 2000 2000\n");
    // integrity_check yields the single row ok when SQLite finds no damage in the migrated file.
    EXPECT_EQ(query_rows(path, "PRAGMA integrity_check"), "ok\n");
}

// The umask is cleared so that the modes seen are the ones the ledger sets itself, not ones masked
// by the environment. A new file must get 0600, and an existing one set to 0644 must stay at 0644.
TEST_F(SqliteLedgerFile, ANewFileIsTheOwnersAloneAndAnOldOneKeepsItsMode) {
    const mode_t umask_before = ::umask(0);
    const fs::path made = dir_ / "made.db", kept = dir_ / "kept.db";
    // An existing database with no tables at version 0; the open below must accept it.
    execute(kept, "PRAGMA user_version = 0");
    ::chmod(kept.c_str(), 0644);
    for (const fs::path& path : {made, kept}) {
        auto ledger = open_sqlite_ledger(path.string());
        ASSERT_TRUE(ledger) << ledger.error();
        ASSERT_TRUE(record_text(**ledger, R"({"sources":[],"truncated":false,"type":"status"})", "here", 0));
        // While the ledger is open, its -wal and -shm are there too.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            struct stat st {};
            ASSERT_EQ(::stat((path.string() + suffix).c_str(), &st), 0) << path << suffix;
            // Only the permission bits are compared. The -wal and -shm files are held to the same
            // mode as the database itself.
            EXPECT_EQ(st.st_mode & 0777, path == made ? 0600u : 0644u) << path << suffix;
        }
    }
    ::umask(umask_before);
}

}  // namespace

}  // namespace vela_report::testing

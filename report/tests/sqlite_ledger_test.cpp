// The SQLite store: the shared rules, in memory and in a file, and its schema
// versions.

#include "sqlite_ledger.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

#include "ledger_contract.hpp"
#include "record_text.hpp"

namespace vela_report::testing {

namespace {

namespace fs = std::filesystem;

// A new file in a directory of this process's own, removed at exit.
LedgerResult open_temporary_file_ledger() {
    static const struct Directory {
        Directory() : path(fs::temp_directory_path() / ("vela-ledger-test-" + std::to_string(::getpid()))) {
            fs::create_directories(path);
        }
        ~Directory() { fs::remove_all(path); }
        fs::path path;
    } dir;
    static int count = 0;
    return open_sqlite_ledger((dir.path / ("ledger-" + std::to_string(++count) + ".db")).string());
}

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

void execute(const fs::path& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

class SqliteLedgerFile : public ::testing::Test {
protected:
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
        ASSERT_TRUE(record_text(**ledger, R"({"sources":[],"truncated":false,"type":"status"})", "here", 0));
    }
    EXPECT_EQ(user_version_of(path), kLedgerSchemaVersion);
    // Reopening migrates nothing and keeps the version.
    ASSERT_TRUE(open_sqlite_ledger(path.string()));
    EXPECT_EQ(user_version_of(path), kLedgerSchemaVersion);
    std::string header(20, '\0');
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fread(header.data(), 1, header.size(), file), header.size());
    std::fclose(file);
    EXPECT_EQ(header[18], 2);  // WAL
    EXPECT_EQ(header[19], 2);
}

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
    EXPECT_EQ(user_version_of(newer), 99);
}

}  // namespace

}  // namespace vela_report::testing

#include "meterly_adapter_hermes/loader.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "test_db.hpp"

namespace {

namespace fs = std::filesystem;
using meterly_adapter_hermes::loader::load_state_db_entries;
using meterly_cli::types::SharedArgs;

SharedArgs debug_args() {
    SharedArgs args;
    args.debug = true;
    return args;
}

constexpr const char* kSessions =
    "CREATE TABLE sessions (id TEXT, model TEXT, billing_provider TEXT, started_at REAL, message_count INTEGER,"
    " input_tokens INTEGER, output_tokens INTEGER, cache_read_tokens INTEGER, cache_write_tokens INTEGER,"
    " reasoning_tokens INTEGER, estimated_cost_usd REAL, actual_cost_usd REAL, notes TEXT);";

// Loads one database with diagnostics on; returns what was written to standard error.
std::string load_with_diagnostics(const fs::path& db, std::size_t& records) {
    ::testing::internal::CaptureStderr();
    records = load_state_db_entries(db, debug_args()).size();
    return ::testing::internal::GetCapturedStderr();
}

TEST(HermesLoader, DiagnosticsNameTheDatabase) {
    meterly_test::TempDir dir;
    std::size_t records = 99;

    const fs::path missing = dir.path() / "missing" / "state.db";
    EXPECT_EQ(load_with_diagnostics(missing, records),
              "Failed to open Hermes state database: " + missing.string() + "\n");
    EXPECT_EQ(records, 0u);
    EXPECT_FALSE(fs::exists(missing));

    const fs::path no_table = dir.path() / "no_table.db";
    meterly_test::write_db(no_table, "CREATE TABLE other (x);");
    EXPECT_EQ(load_with_diagnostics(no_table, records),
              "Failed to read Hermes state database: " + no_table.string() + "\n");
    EXPECT_EQ(records, 0u);

    // Sessions two to a page from page 3 on; page 5 overwritten: the four sessions
    // of pages 3 and 4 are kept, then the scan fails.
    const fs::path damaged = dir.path() / "damaged.db";
    meterly_test::write_db(damaged, std::string(kSessions) +
                                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20)"
                                        " INSERT INTO sessions SELECT 's' || i, 'gpt-4o', NULL, 1700000000 + i, 1,"
                                        " 10, 10, 0, 0, 0, NULL, NULL, printf('%01700d', i) FROM n;");
    {
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(4 * 4096);
        const std::string garbage(4096, '\x5A');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    EXPECT_EQ(load_with_diagnostics(damaged, records),
              "Failed to query Hermes state database: " + damaged.string() + "\n");
    EXPECT_EQ(records, 4u);

    // Without the debug flag nothing is written.
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(load_state_db_entries(missing, SharedArgs{}).empty());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace

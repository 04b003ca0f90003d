/*
 * Checks the loader's database reading against three cases. A missing path and a database without
 * a sessions table give nothing. A database whose fifth page is overwritten gives only the
 * sessions read before the damaged page.
 */
#include "meterly_adapter_hermes/loader.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "test_db.hpp"

namespace {

namespace fs = std::filesystem;
using meterly_adapter_hermes::loader::load_state_db_entries;
constexpr const char* kSessions =
    "CREATE TABLE sessions (id TEXT, model TEXT, billing_provider TEXT, started_at REAL, message_count INTEGER,"
    " input_tokens INTEGER, output_tokens INTEGER, cache_read_tokens INTEGER, cache_write_tokens INTEGER,"
    " reasoning_tokens INTEGER, estimated_cost_usd REAL, actual_cost_usd REAL, notes TEXT);";

TEST(HermesLoader, ProblemsCostOnlyTheRowsNotRead) {
    meterly_test::TempDir dir;

    const fs::path missing = dir.path() / "missing" / "state.db";
    EXPECT_TRUE(load_state_db_entries(missing).empty());
    // Reading must not create the missing file or its directory.
    EXPECT_FALSE(fs::exists(missing));

    const fs::path no_table = dir.path() / "no_table.db";
    meterly_test::write_db(no_table, "CREATE TABLE other (x);");
    EXPECT_TRUE(load_state_db_entries(no_table).empty());

    // Sessions two to a page from page 3 on; page 5 overwritten: the four sessions
    // of pages 3 and 4 are kept, then the scan fails.
    const fs::path damaged = dir.path() / "damaged.db";
    // Each 1700-digit notes value makes rows large enough that two fill a page.
    meterly_test::write_db(damaged, std::string(kSessions) +
                                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20)"
                                        " INSERT INTO sessions SELECT 's' || i, 'gpt-4o', NULL, 1700000000 + i, 1,"
                                        " 10, 10, 0, 0, 0, NULL, NULL, printf('%01700d', i) FROM n;");
    {
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        // With 4096-byte pages counted from 1, this offset is the start of page 5.
        file.seekp(4 * 4096);
        const std::string garbage(4096, '\x5A');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    EXPECT_EQ(load_state_db_entries(damaged).size(), 4u);
}

}  // namespace

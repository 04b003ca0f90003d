/*
 * Tests the Hermes state-database reader. A fixture writes a sessions table of awkward values,
 * runs the shared sessions query and keeps each row read_session_row accepts, so the tests can
 * check how times, counts, costs, ids and models are read. Other tests pin the query text and
 * check what a missing file, a missing table or a damaged page does to the rows returned.
 */
#include "meterly_adapter_hermes/detail/database.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "test_db.hpp"

namespace {

namespace fs = std::filesystem;
namespace sqlite = meterly_adapter_common::sqlite;
using meterly_adapter_hermes::database::kSessionsQuery;
using meterly_adapter_hermes::database::load_state_db_entries;
using meterly_adapter_hermes::database::read_session_row;
using meterly_adapter_hermes::parser::HermesEntry;

// The full schema with declared column types plus an extra notes column, used to build a database
// large enough to span several pages.
constexpr const char* kSessions =
    "CREATE TABLE sessions (id TEXT, model TEXT, billing_provider TEXT, started_at REAL, message_count INTEGER,"
    " input_tokens INTEGER, output_tokens INTEGER, cache_read_tokens INTEGER, cache_write_tokens INTEGER,"
    " reasoning_tokens INTEGER, estimated_cost_usd REAL, actual_cost_usd REAL, notes TEXT);";

// Pins the query text by its exact size, line count, start and end, so any edit to the query shows
// up here.
TEST(HermesQuery, IsTheFixedSessionsText) {
    EXPECT_EQ(kSessionsQuery.size(), 498u);
    EXPECT_EQ(std::count(kSessionsQuery.begin(), kSessionsQuery.end(), '\n'), 17);
    EXPECT_TRUE(kSessionsQuery.starts_with("\n            SELECT\n                id,\n"));
    EXPECT_TRUE(kSessionsQuery.ends_with("                AND TRIM(model) != ''\n        "));
}

class HermesRows : public ::testing::Test {
protected:
    void SetUp() override {
        // The columns from started_at on have no declared type, so SQLite keeps each value as
        // written and reals, integers, text and NULL all reach the reader unchanged.
        const char* sql =
            "CREATE TABLE sessions (id TEXT, model TEXT, billing_provider TEXT, started_at, message_count INTEGER,"
            " input_tokens, output_tokens, cache_read_tokens, cache_write_tokens, reasoning_tokens,"
            " estimated_cost_usd, actual_cost_usd);"
            "INSERT INTO sessions VALUES"
            " ('secs', 'gpt-4o', NULL, 1700000000.5, 3, 10, 20, 30, 40, 50, 0.1, NULL),"
            " ('millis', '  gpt-4o ', 'openai', 1700000000500, 1, 1, 0, 0, 0, 0, NULL, NULL),"
            " ('text_time', 'm', NULL, '1700000001', 1, 1, 0, 0, 0, 0, NULL, NULL),"
            " ('odd_counts', 'm', NULL, 1700000000, 1, -5, 12.9, '42', NULL, 'abc', NULL, -3),"
            " ('cost_only', 'm', NULL, 1700000000, 1, 0, 0, 0, 0, 0, NULL, 0.3),"
            " ('cost_text', 'm', NULL, 1700000000, 1, 0, 0, 0, 0, 0, NULL, '1.5'),"
            " ('nothing', 'm', NULL, 1700000000, 1, 0, 0, 0, 0, 0, 5.0, NULL),"
            " ('zero_time', 'm', NULL, 0, 1, 1, 1, 1, 1, 1, NULL, NULL),"
            " ('null_time', 'm', NULL, NULL, 1, 1, 1, 1, 1, 1, NULL, NULL),"
            " ('neg_time', 'm', NULL, -1700000000, 1, 1, 1, 1, 1, 1, NULL, NULL),"
            " ('huge_time', 'm', NULL, 1e300, 1, 1, 1, 1, 1, 1, NULL, NULL),"
            " ('', 'm', NULL, 1700000000, 1, 1, 1, 1, 1, 1, NULL, NULL),"
            " (NULL, 'm', NULL, 1700000000, 1, 1, 1, 1, 1, 1, NULL, NULL),"
            " ('blank_model', CHAR(12288), NULL, 1700000000, 1, 1, 1, 1, 1, 1, NULL, NULL);";
        meterly_test::write_db(dir_.path() / "state.db", sql);

        auto connection = sqlite::Connection::open_read_only(dir_.path() / "state.db");
        ASSERT_TRUE(connection);
        auto statement = connection->prepare(kSessionsQuery);
        ASSERT_TRUE(statement);
        // Every row the query returns is counted in rows_, whether or not read_session_row turns
        // it into an entry.
        while (statement->step() == sqlite::StepResult::row) {
            ++rows_;
            if (auto entry = read_session_row(*statement)) entries_.push_back(std::move(*entry));
        }
    }

    // Returns nullptr when the row with that id was skipped by the reader.
    const HermesEntry* find(std::string_view id) const {
        for (const auto& e : entries_)
            if (e.id == id) return &e;
        return nullptr;
    }

    meterly_test::TempDir dir_;
    int rows_ = 0;
    std::vector<HermesEntry> entries_;
};

// Times below the millisecond range are seconds scaled by 1000, so 1700000000.5 gives
// 1700000000500. Larger values are already milliseconds. Text '1700000001' is read as seconds,
// 1e300 saturates at INT64_MAX, and zero, NULL or negative times drop the row.
TEST_F(HermesRows, StartTimes) {
    ASSERT_NE(find("secs"), nullptr);
    EXPECT_EQ(find("secs")->timestamp_ms, 1700000000500);
    ASSERT_NE(find("millis"), nullptr);
    EXPECT_EQ(find("millis")->timestamp_ms, 1700000000500);
    ASSERT_NE(find("text_time"), nullptr);
    EXPECT_EQ(find("text_time")->timestamp_ms, 1700000001000);
    ASSERT_NE(find("huge_time"), nullptr);
    EXPECT_EQ(find("huge_time")->timestamp_ms, INT64_MAX);
    for (const char* skipped : {"zero_time", "null_time", "neg_time"}) EXPECT_EQ(find(skipped), nullptr) << skipped;
}

TEST_F(HermesRows, CountsCostsAndModel) {
    const HermesEntry* secs = find("secs");
    ASSERT_NE(secs, nullptr);
    EXPECT_EQ(secs->usage.input_tokens, 10u);
    EXPECT_EQ(secs->usage.output_tokens, 20u);
    EXPECT_EQ(secs->usage.cache_read_input_tokens, 30u);
    EXPECT_EQ(secs->usage.cache_creation_input_tokens, 40u);
    EXPECT_EQ(secs->reasoning_tokens, 50u);
    EXPECT_EQ(secs->reported_cost_usd, 0.0);  // NULL actual cost; the estimate is never used
    // With billing_provider NULL the provider comes from the model "gpt-4o".
    EXPECT_EQ(secs->provider, "openai");

    const HermesEntry* odd = find("odd_counts");
    ASSERT_NE(odd, nullptr);
    // Negative counts become 0 and 12.9 truncates to 12. The text '42' is read as 42, while NULL
    // and 'abc' give 0.
    EXPECT_EQ(odd->usage.input_tokens, 0u);
    EXPECT_EQ(odd->usage.output_tokens, 12u);
    EXPECT_EQ(odd->usage.cache_read_input_tokens, 42u);
    EXPECT_EQ(odd->usage.cache_creation_input_tokens, 0u);
    EXPECT_EQ(odd->reasoning_tokens, 0u);
    EXPECT_EQ(odd->reported_cost_usd, 0.0);  // -3 raised to 0

    ASSERT_NE(find("cost_only"), nullptr);
    EXPECT_EQ(find("cost_only")->reported_cost_usd, 0.3);
    ASSERT_NE(find("cost_text"), nullptr);
    EXPECT_EQ(find("cost_text")->reported_cost_usd, 1.5);
    // A row with no tokens is kept only with a positive actual cost: cost_only and cost_text
    // survive, and 'nothing' is dropped despite its 5.0 estimate.
    EXPECT_EQ(find("nothing"), nullptr);

    ASSERT_NE(find("millis"), nullptr);
    EXPECT_EQ(find("millis")->model, "gpt-4o");
    EXPECT_EQ(find("blank_model"), nullptr);  // U+3000 only: SQL keeps it, the reader trims it away
    EXPECT_EQ(find(""), nullptr);
    // Of the 14 rows, 7 are dropped: the zero, NULL and negative times, 'nothing', the empty and
    // NULL ids, and the blank model.
    EXPECT_EQ(rows_, 14);
    EXPECT_EQ(entries_.size(), 7u);
}

// A missing path or a database without the sessions table gives no entries and no error.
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

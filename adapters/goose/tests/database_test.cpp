#include "meterly_adapter_goose/detail/database.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "meterly_adapter_common/total_adjustment.hpp"
#include "test_db.hpp"

namespace {

namespace fs = std::filesystem;
using meterly_adapter_common::TokenCounts;
using meterly_adapter_goose::database::kSessionsQuery;
using meterly_adapter_goose::database::load_entries_from_db;
using meterly_adapter_goose::database::sessions_query;
using meterly_core::pricing::PricingMap;
using meterly_core::types::CostOrigin;
using meterly_core::types::LoadedEntry;

TEST(GooseQuery, IsTheFixedSessionsText) {
    EXPECT_EQ(kSessionsQuery.size(), 307u);
    EXPECT_EQ(std::count(kSessionsQuery.begin(), kSessionsQuery.end(), '\n'), 15);
    EXPECT_EQ(sessions_query({}), kSessionsQuery);
    const std::string updated = sessions_query({.updated_at = true});
    EXPECT_EQ(updated.find("    created_at,"), std::string::npos);
    EXPECT_NE(updated.find("\n    COALESCE(NULLIF(updated_at, ''), created_at) AS created_at,\n    total_tokens,"),
              std::string::npos);
    const std::string cache = sessions_query({.updated_at = true, .cache_tokens = true});
    EXPECT_TRUE(cache.starts_with(updated.substr(0, updated.find("    accumulated_output_tokens\n"))));
    EXPECT_NE(cache.find("    accumulated_output_tokens,\n    cache_read_tokens,\n    cache_write_tokens,\n"
                         "    accumulated_cache_read_tokens,\n    accumulated_cache_write_tokens\nFROM sessions\n"),
              std::string::npos);
}

// Sessions read from a database made here: how the counts, the time and the
// provider come out of each row, and which rows are skipped.
class GooseRows : public ::testing::Test {
protected:
    std::vector<LoadedEntry> load(const std::string& schema, const std::string& rows) {
        const fs::path db = dir_.path() / ("sessions" + std::to_string(++count_) + ".db");
        meterly_test::write_db(db, schema + rows);
        return load_entries_from_db(db, catalog_);
    }

    static PricingMap small_catalog() {
        PricingMap catalog;
        catalog.load_json(
            R"({"goose-test-model": {"input_cost_per_token": 1e-6, "output_cost_per_token": 2e-6,
                                     "cache_read_input_token_cost": 1e-7, "cache_creation_input_token_cost": 1e-5},
                "open_router/goose-routed": {"input_cost_per_token": 1e-5, "output_cost_per_token": 2e-5}})");
        return catalog;
    }

    meterly_test::TempDir dir_;
    int count_ = 0;
    const PricingMap catalog_ = small_catalog();
};

constexpr const char* kCurrent =
    "CREATE TABLE sessions (id TEXT PRIMARY KEY, created_at TIMESTAMP, updated_at TIMESTAMP, total_tokens INTEGER,"
    " input_tokens INTEGER, output_tokens INTEGER, accumulated_total_tokens INTEGER,"
    " accumulated_input_tokens INTEGER, accumulated_output_tokens INTEGER, provider_name TEXT,"
    " model_config_json TEXT);";

std::string config(std::string_view model) { return std::string(R"('{"model_name":")") + std::string(model) + "\"}'"; }

TEST_F(GooseRows, CountsTimeAndProvider) {
    const auto entries =
        load(kCurrent,
             "INSERT INTO sessions VALUES"
             // The accumulated counts win when at least 1; the excess of the total is reasoning.
             " ('acc', 1700000000, NULL, 999, 1, 1, 500, 120, 80, NULL, " +
                 config("goose-test-model") +
                 "),"
                 // Accumulated 0: the plain counts; a negative plain count is 0; no total: input + output.
                 " ('plain', 1700000001, '', NULL, 120, -4, 0, 0, 0, '', " +
                 config("goose-test-model") +
                 "),"
                 // A non-empty updated_at wins over created_at.
                 " ('updated', 1700000002, '2024-05-01 10:20:30', 50, 0, 0, NULL, NULL, NULL, NULL, " +
                 config("goose-test-model") +
                 "),"
                 // A named provider: the second candidate prices it.
                 " ('routed', 1700000003, NULL, NULL, 1000000, 0, NULL, NULL, NULL, 'open-router', " +
                 config("goose-routed") +
                 "),"
                 // Unknown model of the goose provider: only the model is a candidate.
                 " ('unpriced', 1700000004, NULL, NULL, 10, 10, NULL, NULL, NULL, NULL, " +
                 config("llama3") + ");");
    ASSERT_EQ(entries.size(), 5u);

    const LoadedEntry& acc = entries[0];
    EXPECT_EQ(acc.id, "acc");
    EXPECT_EQ(acc.session.str(), "acc");
    EXPECT_EQ(acc.model, "goose-test-model");
    EXPECT_EQ(acc.usage.input_tokens, 120u);
    EXPECT_EQ(acc.usage.output_tokens, 80u);
    EXPECT_EQ(acc.reasoning_tokens, 300u);
    EXPECT_EQ(acc.timestamp_ms, 1700000000000);
    EXPECT_DOUBLE_EQ(acc.cost_usd, 120 * 1e-6 + 380 * 2e-6);  // extra priced as output
    EXPECT_EQ(acc.cost_origin, CostOrigin::calculated);

    EXPECT_EQ(entries[1].usage.input_tokens, 120u);
    EXPECT_EQ(entries[1].usage.output_tokens, 0u);
    EXPECT_EQ(entries[1].reasoning_tokens, 0u);
    EXPECT_EQ(entries[1].timestamp_ms, 1700000001000);  // an empty updated_at: created_at

    EXPECT_EQ(entries[2].timestamp_ms, 1714558830000);
    EXPECT_EQ(entries[2].usage.output_tokens, 0u);
    EXPECT_EQ(entries[2].reasoning_tokens, 50u);

    EXPECT_DOUBLE_EQ(entries[3].cost_usd, 10.0);
    EXPECT_EQ(entries[3].cost_origin, CostOrigin::calculated);

    EXPECT_EQ(entries[4].cost_usd, 0.0);
    EXPECT_EQ(entries[4].cost_origin, CostOrigin::none);
}

TEST_F(GooseRows, SkippedRowsAndOddValues) {
    const auto entries =
        load(kCurrent,
             "INSERT INTO sessions VALUES"
             " (NULL, 1700000000, NULL, 10, 5, 5, 0, 0, 0, NULL, " +
                 config("m") +
                 "),"
                 " ('null_config', 1700000000, NULL, 10, 5, 5, 0, 0, 0, NULL, NULL),"
                 " ('blank_config', 1700000000, NULL, 10, 5, 5, 0, 0, 0, NULL, '  '),"
                 " ('bad_json', 1700000000, NULL, 10, 5, 5, 0, 0, 0, NULL, '{\"model_name\":'),"
                 " ('no_model', 1700000000, NULL, 10, 5, 5, 0, 0, 0, NULL, '{\"model\":\"m\"}'),"
                 " ('blank_model', 1700000000, NULL, 10, 5, 5, 0, 0, 0, NULL, '{\"model_name\":\" \"}'),"
                 " ('repeated_key', 1700000000, NULL, 10, 5, 5, 0, 0, 0, NULL, "
                 "'{\"model_name\":\"a\",\"model_name\":\"b\"}'),"
                 " ('null_time', NULL, NULL, 10, 5, 5, 0, 0, 0, NULL, " +
                 config("m") +
                 "),"
                 " ('zero_time', 0, NULL, 10, 5, 5, 0, 0, 0, NULL, " +
                 config("m") +
                 "),"
                 " ('real_time', 1700000000.5, NULL, 10, 5, 5, 0, 0, 0, NULL, " +
                 config("m") +
                 "),"
                 " ('no_tokens', 1700000000, NULL, 0, 0, 0, 0, 0, 0, NULL, " +
                 config("m") +
                 "),"
                 // Odd column types convert as SQLite converts: text '42' is 42, 'abc' and
                 // NULL are 0, a real is truncated; the total alone is enough.
                 " ('odd', '1700000000', NULL, 'abc', '42', 12.9, NULL, 'x', -1, NULL, " +
                 config("m") +
                 "),"
                 " ('total_only', 1700000000, NULL, 30, 0, 0, NULL, NULL, NULL, NULL, " +
                 config("m") +
                 "),"
                 // Huge counts saturate.
                 " ('huge', 1700000000, NULL, NULL, 9223372036854775807, 9223372036854775807, NULL,"
                 "  9223372036854775807, 9223372036854775807, NULL, " +
                 config("m") +
                 "),"
                 // Text that is not UTF-8 is read with U+FFFD in its place.
                 " (CAST(X'6964FF' AS TEXT), 1700000000, NULL, 1, 1, 0, 0, 0, 0, NULL, " +
                 config("m") + ");");
    std::vector<std::string> ids;
    for (const auto& e : entries) ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"odd", "total_only", "huge", "id\xEF\xBF\xBD"}));
    EXPECT_EQ(entries[0].usage.input_tokens, 42u);
    EXPECT_EQ(entries[0].usage.output_tokens, 12u);
    EXPECT_EQ(entries[1].usage.output_tokens, 0u);
    EXPECT_EQ(entries[1].reasoning_tokens, 30u);
    EXPECT_EQ(entries[2].usage.input_tokens, 9223372036854775807u);
    EXPECT_EQ(entries[2].reasoning_tokens, 0u);
}

constexpr const char* kCacheColumns =
    ", cache_read_tokens INTEGER, cache_write_tokens INTEGER, accumulated_cache_read_tokens INTEGER,"
    " accumulated_cache_write_tokens INTEGER";

std::string current_with(std::string_view columns) {
    std::string schema(kCurrent);
    return schema.insert(schema.size() - 2, columns);
}

// From schema version 14 the input holds the cache reads and writes, which have
// columns of their own (accumulated first, as the other counts).
TEST_F(GooseRows, CacheColumnsComeOutOfTheInput) {
    // Columns: id, created_at, updated_at, total, input, output, the accumulated total, input and
    // output, provider_name, model_config_json (set below), then cache read, cache write and
    // their accumulated forms.
    const std::string model = "UPDATE sessions SET model_config_json = " + config("goose-test-model") + ";";
    const auto entries =
        load(current_with(kCacheColumns),
             "INSERT INTO sessions VALUES"
             " ('acc', 1700000000, NULL, 999, 1, 1, 10500, 10000, 500, NULL, NULL, 1, 1, 6000, 1000),"
             " ('plain', 1700000001, NULL, 4200, 4000, 200, 0, 0, 0, NULL, NULL, 3000, NULL, 0, NULL),"
             // More cache than input: the input is 0, and the total has no excess.
             " ('floor', 1700000002, NULL, 150, 100, 50, NULL, NULL, NULL, NULL, NULL, 80, 50, NULL, NULL),"
             // The excess of the total over all four counts is reasoning.
             " ('extra', 1700000003, NULL, 1300, 1000, 100, NULL, NULL, NULL, NULL, NULL, 600, -7, NULL, NULL),"
             // Cache alone is tokens enough.
             " ('cache_only', 1700000004, NULL, NULL, 0, 0, NULL, NULL, NULL, NULL, NULL, 100, 0, NULL, NULL),"
             " ('none', 1700000005, NULL, NULL, 0, 0, NULL, NULL, NULL, NULL, NULL, 0, 0, 0, 0);" +
                 model);
    const TokenCounts expected[] = {
        {.input = 3000, .output = 500, .cache_write = 1000, .cache_read = 6000},
        {.input = 1000, .output = 200, .cache_read = 3000},
        {.input = 0, .output = 50, .cache_write = 50, .cache_read = 80},
        {.input = 400, .output = 100, .cache_read = 600, .reasoning = 200},
        {.cache_read = 100},
    };
    ASSERT_EQ(entries.size(), std::size(expected));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& usage = entries[i].usage;
        const TokenCounts counts{usage.input_tokens, usage.output_tokens, usage.cache_creation_input_tokens,
                                 usage.cache_read_input_tokens, entries[i].reasoning_tokens};
        EXPECT_EQ(counts, expected[i]) << "row " << i;
    }
    EXPECT_DOUBLE_EQ(entries[0].cost_usd, 3000 * 1e-6 + 500 * 2e-6 + 6000 * 1e-7 + 1000 * 1e-5);
    EXPECT_DOUBLE_EQ(entries[3].cost_usd, 400 * 1e-6 + 300 * 2e-6 + 600 * 1e-7);

    // Without all four columns the cache stays in the input, as before them.
    const auto partial = load(current_with(", cache_read_tokens INTEGER"),
                              "INSERT INTO sessions VALUES"
                              " ('s', 1700000000, NULL, 1100, 1000, 100, NULL, NULL, NULL, NULL, NULL, 600);" +
                                  model);
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_EQ(partial[0].usage.input_tokens, 1000u);
    EXPECT_EQ(partial[0].usage.cache_read_input_tokens, 0u);
}

TEST_F(GooseRows, SchemaWithoutUpdatedAtOrAccumulatedColumns) {
    // No updated_at: created_at as it is.
    auto entries = load(
        "CREATE TABLE sessions (id TEXT, created_at TEXT, total_tokens, input_tokens, output_tokens,"
        " accumulated_total_tokens, accumulated_input_tokens, accumulated_output_tokens, provider_name,"
        " model_config_json);",
        "INSERT INTO sessions VALUES ('s', '2024-05-01', 3, 1, 2, NULL, NULL, NULL, NULL, " + config("m") + ");");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].timestamp_ms, 1714521600000);

    // An old schema without the accumulated columns: the query cannot be prepared.
    entries = load(
        "CREATE TABLE sessions (id TEXT, created_at TEXT, updated_at TEXT, total_tokens, input_tokens,"
        " output_tokens, provider_name, model_config_json);",
        "INSERT INTO sessions VALUES ('s', '2024-05-01', NULL, 3, 1, 2, NULL, " + config("m") + ");");
    EXPECT_TRUE(entries.empty());
}

TEST(GooseLoader, MissingOrUnreadableDatabasesGiveNothing) {
    meterly_test::TempDir dir;
    const PricingMap catalog;
    const fs::path missing = dir.path() / "missing.db";
    EXPECT_TRUE(load_entries_from_db(missing, catalog).empty());
    EXPECT_FALSE(fs::exists(missing));

    const fs::path old = dir.path() / "old.db";
    meterly_test::write_db(old, "CREATE TABLE sessions (id TEXT, model_config_json TEXT);");
    EXPECT_TRUE(load_entries_from_db(old, catalog).empty());
}

}  // namespace

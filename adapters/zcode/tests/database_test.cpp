/*
 * Tests the usage query text for the bare layout and for the full layout. It also tests reading
 * whole databases: which rows survive, and that a missing, malformed or unsupported database
 * yields nothing. Each step loads a fresh file in a temporary directory, named by a counter that
 * next advances.
 */
#include "meterly_adapter_zcode/detail/database.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "test_db.hpp"

namespace {

namespace fs = std::filesystem;
using meterly_adapter_zcode::database::Layout;
using meterly_adapter_zcode::database::load_entries_from_database;
using meterly_adapter_zcode::database::usage_query;
using meterly_core::pricing::PricingMap;

TEST(ZCodeQuery, OptionalColumnsSwitchTheirPlaces) {
    // With no optional column, the constants 0, 0, the input-plus-output sum and NULL fill the
    // places of the missing columns.
    EXPECT_EQ(usage_query(Layout{}),
              "SELECT m.id, m.session_id, m.started_at, m.model_id, m.input_tokens, m.output_tokens, 0, 0, "
              "m.input_tokens + m.output_tokens, NULL, s.directory, NULL FROM model_usage m LEFT JOIN session s ON "
              "s.id = m.session_id WHERE m.status = 'completed'");
    // Layout's flags in order: cache writes, cache reads, computed total, provider and session
    // version.
    EXPECT_EQ(usage_query(Layout{true, true, true, true, true}),
              "SELECT m.id, m.session_id, m.started_at, m.model_id, m.input_tokens, m.output_tokens, "
              "m.cache_creation_input_tokens, m.cache_read_input_tokens, m.computed_total_tokens, m.provider_id, "
              "s.directory, s.version FROM model_usage m LEFT JOIN session s ON s.id = m.session_id WHERE m.status = "
              "'completed'");
}

class ZCodeDatabase : public ::testing::Test {
protected:
    // Loads a database made from `sql` (none when empty); returns the ids read.
    std::vector<std::string> load(const std::string& sql) {
        // path uses the current counter, so load must come after the next call that names the
        // file.
        const fs::path db = path();
        // Empty SQL writes no file at all, which makes the open fail.
        if (!sql.empty()) meterly_test::write_db(db, sql);
        std::vector<std::string> ids;
        // Entries are not deduplicated here, so every surviving row appears.
        for (const auto& e : load_entries_from_database(db, catalog_)) ids.push_back(e.id);
        return ids;
    }
    fs::path path() const { return dir_.path() / ("db" + std::to_string(count_) + ".sqlite"); }
    std::string next() {
        ++count_;
        return path().string();
    }

    meterly_test::TempDir dir_;
    int count_ = 0;
    // An empty catalog leaves every entry unpriced, but it still yields the entry.
    const PricingMap catalog_;
};

// Only c1, c3 and c6 survive. c2 is not completed, and the row with a NULL id and c5 with a NULL
// model are dropped. c3 stays through the LEFT JOIN. c6 stays although its start time and counts
// are stored as text, so its start must read as positive.
constexpr const char* kRows =
    "INSERT INTO session (id, directory) VALUES ('s1', '/work');"
    "INSERT INTO model_usage (id, session_id, started_at, model_id, status, input_tokens, output_tokens) VALUES"
    " ('c1', 's1', 1760000000000, 'glm-4.6', 'completed', 100, 10),"
    " ('c2', 's1', 1760000001000, 'glm-4.6', 'failed', 100, 10),"
    " ('c3', 'no-session', 1760000002000, 'glm-4.6', 'completed', 100, 10),"
    " (NULL, 's1', 1760000003000, 'glm-4.6', 'completed', 100, 10),"
    " ('c5', 's1', 1760000004000, NULL, 'completed', 100, 10),"
    " ('c6', 's1', '1760000005000', 'glm-4.6', 'completed', '42', 'abc');";

// The same rows come out of the oldest and the newest layout.
TEST_F(ZCodeDatabase, EveryLayoutIsRead) {
    const std::vector<std::string> expected = {"c1", "c3", "c6"};
    // The oldest layout: only the required columns.
    next();
    EXPECT_EQ(load("CREATE TABLE model_usage (id, session_id, started_at, model_id, status, input_tokens,"
                   " output_tokens); CREATE TABLE session (id, directory);" +
                   std::string(kRows)),
              expected);
    // Every optional column.
    next();
    EXPECT_EQ(load("CREATE TABLE model_usage (id, session_id, started_at, model_id, status, input_tokens,"
                   " output_tokens, cache_creation_input_tokens, cache_read_input_tokens, computed_total_tokens,"
                   " provider_id); CREATE TABLE session (id, directory, version);" +
                   std::string(kRows)),
              expected);
}

TEST_F(ZCodeDatabase, FailuresCostTheDatabase) {
    next();
    // Nothing exists at the path, and reading it must not create the file.
    EXPECT_TRUE(load("").empty());
    // The database is opened without writing, so no empty file is left behind.
    EXPECT_FALSE(fs::exists(path()));

    const std::string all_columns =
        "CREATE TABLE model_usage (id, session_id, started_at, model_id, status,"
        " input_tokens, output_tokens);";
    // No model_usage table, no session table, model_usage missing required columns, and session
    // missing directory: each costs the whole database.
    for (const std::string& schema : {
             std::string("CREATE TABLE session (id, directory);"),
             std::string("CREATE TABLE model_usage (id);"),
             std::string("CREATE TABLE model_usage (id, session_id, started_at, model_id, input_tokens);"
                         " CREATE TABLE session (id, cwd);"),
             all_columns + " CREATE TABLE session (id);",
         }) {
        next();
        EXPECT_TRUE(load(schema).empty()) << schema;
    }

    // A file that is not a database fails when its schema is first read.
    next();
    { std::ofstream(path()) << "not a database, although it is called one\n"; }
    // The garbage file exists, so this failure comes from reading, not from a missing path.
    EXPECT_TRUE(load("").empty());
}

}  // namespace

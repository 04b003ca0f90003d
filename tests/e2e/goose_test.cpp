// The "goose" source end to end: Goose sessions databases in each of their
// layouts, built from SQL text, read by the real binary, output compared with
// the expected files.

#include <gtest/gtest.h>

#include "harness.hpp"
#include "sqlite_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::FixtureTree;
using e2e::RunOptions;

RunOptions goose(std::map<std::string, std::string> env) { return {{"--source", "goose"}, std::move(env)}; }

std::string status_line(const char* status) { return e2e::no_events_status_line("goose", status); }

// The places under the home directory in order (the current layout in WAL mode,
// one without "updated_at", an old one that cannot be queried), then the one
// under XDG_DATA_HOME; an empty APPDATA is not used.
TEST(Goose, DefaultPlacesInOrder) {
    FixtureTree tree("goose/home");
    e2e::expect_read_only_run(
        tree.path(),
        goose({{"HOME", tree.path().string()}, {"XDG_DATA_HOME", tree.path("xdg").string()}, {"APPDATA", ""}}),
        "goose/home.expected.jsonl");
}

TEST(Goose, PathRootReplacesTheDefaults) {
    FixtureTree tree("goose");
    e2e::expect_read_only_run(tree.path(),
                              goose({{"HOME", tree.path("home").string()},
                                     {"GOOSE_PATH_ROOT", "  " + tree.path("path_root").string() + " "}}),
                              "goose/path_root.expected.jsonl");
    // A root without a database: nothing, no fallback.
    const auto result =
        e2e::run_reader(goose({{"HOME", tree.path("home").string()}, {"GOOSE_PATH_ROOT", tree.path("home").string()}}));
    EXPECT_EQ(result.out, status_line("empty"));
}

RunOptions goose_home(const FixtureTree& tree) { return goose({{"HOME", tree.path().string()}}); }

// Imported sessions carry RFC 3339 times with 0, 3, 6 or 9 fraction digits and
// a numeric offset: read to the millisecond.
TEST(Goose, ImportedSessionTimes) {
    FixtureTree tree("goose/imported");
    e2e::expect_read_only_run(tree.path(), goose_home(tree), "goose/imported.expected.jsonl");
}

// From schema version 14 the input counts hold the cache reads and writes, kept
// in columns of their own: reported and priced apart, the input without them.
TEST(Goose, CacheColumnsOfSchema14) {
    FixtureTree tree("goose/cache");
    e2e::expect_read_only_run(tree.path(), goose_home(tree), "goose/cache.expected.jsonl");
}

TEST(Goose, NoHomeDirectoryIsAnError) {
    FixtureTree tree("goose/home");
    const auto result = e2e::run_reader(goose({{"XDG_DATA_HOME", tree.path("xdg").string()}}));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, status_line("error"));
}

// GOOSE_PATH_ROOT names one place, so the faulty database is the first place
// under a home directory and the healthy one is found through XDG_DATA_HOME.
std::map<std::string, std::string> fault_env(const fs::path& location, const fs::path& good) {
    return {{"HOME", location.string()}, {"XDG_DATA_HOME", good.string()}};
}

const e2e::DatabaseSource kGoose{"goose", "", ".local/share/goose/sessions/sessions.db", "goose/faults", fault_env};

class GooseFaults : public ::testing::TestWithParam<e2e::DatabaseFault> {};

// Every fault costs only the faulty database: the good one after it is still
// read, the run succeeds, and no file changes.
TEST_P(GooseFaults, CostOnlyTheirOwnDatabase) { e2e::expect_fault_costs_only_its_database(kGoose, GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Goose, GooseFaults,
    ::testing::Values(
        e2e::DatabaseFault{
            "not_a_db", "no_table", {}, {}, "This file is called sessions.db but it is not a database.\n"},
        e2e::DatabaseFault{"no_table", "no_table", {}, {}},
        // Shorter than its header says: SQLite refuses the whole file.
        e2e::DatabaseFault{"truncated", "big", 9, {}},
        // The sessions of the pages before it are read, then the scan fails.
        e2e::DatabaseFault{"overwritten_page", "big", {}, 12}),
    [](const auto& info) { return std::string(info.param.name); });

class GooseLocks : public ::testing::TestWithParam<e2e::DatabaseHold> {};

TEST_P(GooseLocks, ReadWhileAnotherProcessHoldsTheDatabase) {
    e2e::expect_hold_costs_only_its_database(kGoose, GetParam());
}

// The rows are sessions.
INSTANTIATE_TEST_SUITE_P(
    Goose, GooseLocks,
    ::testing::ValuesIn(e2e::agent_holds({
        .commit = "INSERT INTO sessions (id, created_at, updated_at, total_tokens, input_tokens, output_tokens, "
                  "model_config_json) VALUES ('wal_committed', 1736400100, NULL, 1100, 1000, 100, "
                  "'{\"model_name\":\"claude-sonnet-4-5\"}');",
        .uncommitted = "INSERT INTO sessions (id, created_at, updated_at, total_tokens, input_tokens, output_tokens, "
                       "model_config_json) VALUES ('wal_uncommitted', 1736400200, NULL, 1100, 1000, 100, "
                       "'{\"model_name\":\"claude-sonnet-4-5\"}');",
        .dirty_pages = "UPDATE sessions SET input_tokens = input_tokens + 1000000, description = 'x';",
    })),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

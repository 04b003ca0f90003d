// The "grok" source end to end: the built reader on a fixture home; the usage
// database ~/.grok/grok.db built from SQL text, beside session logs, damaged, and
// held by its agent in every state.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fixture_files.hpp"
#include "harness.hpp"
#include "log_source_fixture.hpp"
#include "sqlite_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::compare_with_expected;
using e2e::FixtureTree;

class GrokSource : public e2e::LogSourceTest {
protected:
    GrokSource() : e2e::LogSourceTest("grok", e2e::RunIn::temp_dir) { e2e::copy_fixture("grok/home", "home"); }
};

TEST_F(GrokSource, FixtureHomeGivesTheExpectedEvents) {
    // A session directory whose name is not text, and a line that is not UTF-8.
    e2e::write_fixture_file(
        "home/.grok/sessions/s\xFF/updates.jsonl",
        R"({"timestamp":1735793000,"x":"caf)"
        "\xC3"
        R"(","params":{"update":{"sessionUpdate":"turn_completed","usage":{"outputTokens":3}}}})"
        "\n"
        R"({"timestamp":1735793001,"params":{"update":{"sessionUpdate":"turn_completed","usage":{"outputTokens":4}}}})"
        "\n");
    expect_home_output("home", "grok/home.expected.jsonl");
}

TEST_F(GrokSource, UnreadableFilesCostOnlyTheirSession) {
    const auto without = run({{"HOME", "home"}});
    const fs::path locked = "home/.grok/sessions/s-locked/updates.jsonl";
    e2e::write_fixture_file(
        locked,
        R"({"timestamp":1735793000,"params":{"update":{"sessionUpdate":"turn_completed","usage":{"outputTokens":3}}}})"
        "\n");
    e2e::make_unreadable(locked);
    EXPECT_EQ(run({{"HOME", "home"}}).out, without.out);
}

TEST_F(GrokSource, HomeVariableNamesTheOnlyDataDirectory) {
    fs::create_directories("other/sessions/s1");
    e2e::write_fixture_file(
        "other/sessions/s1/updates.jsonl",
        R"({"timestamp":1735794000,"params":{"_meta":{"eventId":"o-1"},"update":{"sessionUpdate":"turn_completed","usage":{"inputTokens":10,"outputTokens":2}}}})"
        "\n");
    EXPECT_EQ(
        compare_with_expected(run({{"HOME", "home"}, {"GROK_HOME", " other "}}).out, "grok/grok_home.expected.jsonl"),
        "");
    // A file, or a missing directory, gives no data; ~/.grok is not read instead.
    e2e::write_fixture_file("other/a-file", "x");
    for (const char* value : {"other/a-file", "missing"}) {
        EXPECT_EQ(run({{"HOME", "home"}, {"GROK_HOME", value}}).out, closing_line("empty")) << value;
    }
}

TEST_F(GrokSource, NoHomeDirectoryIsNotAnError) {
    const auto result = run({});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, closing_line("empty"));
}

e2e::RunOptions grok(std::map<std::string, std::string> env) { return {{"--source", "grok"}, std::move(env)}; }

// The rows of the WAL-mode database beside the session logs: the agent's cost
// when above 0, else the catalog's; rows without tokens, with a time that is
// not RFC 3339 or without a session skipped. The row whose id equals a logged
// event id of the same session and model stays an event of its own.
TEST(GrokDatabase, RowsBesideTheSessionLogs) {
    FixtureTree tree("grok/database");
    e2e::expect_read_only_run(tree.path(), grok({{"HOME", tree.path().string()}}), "grok/database.expected.jsonl");
}

// GROK_HOME moves the session logs only: the database is read from the home
// directory all the same.
TEST(GrokDatabase, AlwaysInTheHomeDirectory) {
    FixtureTree tree("grok/database");
    const fs::path moved = tree.path("moved");
    fs::create_directory(moved);
    fs::rename(tree.path(".grok/sessions"), moved / "sessions");
    e2e::expect_read_only_run(tree.path(), grok({{"HOME", tree.path().string()}, {"GROK_HOME", moved.string()}}),
                              "grok/database.expected.jsonl");
}

// The faulty database is the home's; the healthy session logs are read through
// GROK_HOME.
std::map<std::string, std::string> fault_env(const fs::path& location, const fs::path& good) {
    return {{"HOME", location.string()}, {"GROK_HOME", good.string()}};
}

const e2e::DatabaseSource kGrok{"grok", "", ".grok/grok.db", "grok/faults", fault_env};

class GrokDatabaseFaults : public ::testing::TestWithParam<e2e::DatabaseFault> {};

// Every fault costs only the database's rows: the session logs are still read,
// the run succeeds, and no file changes.
TEST_P(GrokDatabaseFaults, CostOnlyTheDatabase) { e2e::expect_fault_costs_only_its_database(kGrok, GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Grok, GrokDatabaseFaults,
    ::testing::Values(
        e2e::DatabaseFault{"not_a_db", "no_table", {}, {}, "This file is called grok.db but it is not a database.\n"},
        e2e::DatabaseFault{"no_table", "no_table", {}, {}},
        // Shorter than its header says: SQLite refuses the whole file.
        e2e::DatabaseFault{"truncated", "big", 9, {}},
        // The rows of the pages before it are read, then the scan fails.
        e2e::DatabaseFault{"overwritten_page", "big", {}, 12}),
    [](const auto& info) { return std::string(info.param.name); });

class GrokDatabaseLocks : public ::testing::TestWithParam<e2e::DatabaseHold> {};

TEST_P(GrokDatabaseLocks, ReadWhileTheAgentHoldsTheDatabase) {
    e2e::expect_hold_costs_only_its_database(kGrok, GetParam());
}

// The rows are calls; the reader does not wait for a lock.
INSTANTIATE_TEST_SUITE_P(
    Grok, GrokDatabaseLocks,
    ::testing::ValuesIn(e2e::agent_holds({
        .commit = "INSERT INTO usage_events (id, session_id, source, model, input_tokens, output_tokens, "
                  "total_tokens, cost_micros, created_at) VALUES (2, 's-wal', 'message', 'grok-4', 1000, 100, 1100, "
                  "0, '2026-04-20T10:01:00Z');",
        .uncommitted = "INSERT INTO usage_events (id, session_id, source, model, input_tokens, output_tokens, "
                       "total_tokens, cost_micros, created_at) VALUES (3, 's-wal', 'message', 'grok-4', 1000, 100, "
                       "1100, 0, '2026-04-20T10:02:00Z');",
        .dirty_pages = "UPDATE usage_events SET input_tokens = input_tokens + 1000000, note = 'x';",
    })),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

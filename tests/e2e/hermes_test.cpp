// The "hermes" source end to end: Hermes state databases built from SQL text,
// read by the real binary, output compared with the expected files.

#include <gtest/gtest.h>

#include "harness.hpp"
#include "sqlite_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::FixtureTree;
using e2e::RunOptions;

RunOptions hermes(std::map<std::string, std::string> env) { return {{"--source", "hermes"}, std::move(env)}; }

std::string status_line(const char* status) { return e2e::no_events_status_line("hermes", status); }

TEST(Hermes, SeveralHomesFirstHomeWinsAndNothingIsWritten) {
    FixtureTree tree("hermes/homes");
    e2e::TempDir home;
    const std::string root = tree.path().string();
    // Blank pieces, a missing home, a home without a database and a repeated home
    // are passed over; the WAL-mode database without a log gets no -wal or -shm.
    e2e::expect_read_only_run(
        tree.path(),
        hermes({{"HOME", home.path().string()},
                {"HERMES_HOME", " " + root + "/first , ," + root + "/second," + root + "/missing," + root +
                                    "/empty_dir," + root + "/first," + root + "/wal"}}),
        "hermes/several_homes.expected.jsonl");
}

TEST(Hermes, DefaultHomeUnderTheHomeDirectory) {
    FixtureTree tree("hermes/default_home");
    e2e::expect_read_only_run(tree.path(), hermes({{"HOME", tree.path().string()}}),
                              "hermes/default_home.expected.jsonl");

    // A set but empty list names no home and does not fall back to the default.
    for (const char* value : {"", " , ,"}) {
        const auto result = e2e::run_reader(hermes({{"HOME", tree.path().string()}, {"HERMES_HOME", value}}));
        EXPECT_EQ(result.out, status_line("empty")) << '"' << value << '"';
    }
}

TEST(Hermes, NoHomeDirectoryIsAnError) {
    const auto result = e2e::run_reader(hermes({}));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, status_line("error"));
}

const e2e::DatabaseSource kHermes{"hermes", "HERMES_HOME", "state.db", "hermes/faults"};

class HermesFaults : public ::testing::TestWithParam<e2e::DatabaseFault> {};

// Every fault costs only the faulty database: the good home after it is still
// read, the run succeeds, and no file changes.
TEST_P(HermesFaults, CostOnlyTheirOwnDatabase) { e2e::expect_fault_costs_only_its_database(kHermes, GetParam()); }

// The big database holds its sessions on pages 7 to 20, three to a page, in id
// order.
INSTANTIATE_TEST_SUITE_P(
    Hermes, HermesFaults,
    ::testing::Values(
        e2e::DatabaseFault{"not_a_db", "not_a_db", {}, {}, "This file is called state.db but it is not a database.\n"},
        e2e::DatabaseFault{"no_table", "no_table", {}, {}},
        e2e::DatabaseFault{"missing_columns", "missing_columns", {}, {}},
        // Shorter than its header says: SQLite refuses the whole file.
        e2e::DatabaseFault{"truncated", "big", 9, {}},
        // The sessions of pages 7 to 11 are read, then the scan fails.
        e2e::DatabaseFault{"overwritten_page", "big", {}, 12}),
    [](const auto& info) { return std::string(info.param.name); });

class HermesLocks : public ::testing::TestWithParam<e2e::DatabaseHold> {};

TEST_P(HermesLocks, ReadWhileAnotherProcessHoldsTheDatabase) {
    e2e::expect_hold_costs_only_its_database(kHermes, GetParam());
}

// The rows are sessions. A log left by a killed agent with its index lost is
// read from a private copy; a hot journal is rolled back only in a private copy.
INSTANTIATE_TEST_SUITE_P(
    Hermes, HermesLocks,
    ::testing::ValuesIn(e2e::agent_holds({
        .commit = "INSERT INTO sessions (id, model, started_at, input_tokens, output_tokens) VALUES "
                  "('sess-wal-committed', 'claude-sonnet-4-5', 1736400100, 1000, 100);",
        .uncommitted = "INSERT INTO sessions (id, model, started_at, input_tokens, output_tokens) VALUES "
                       "('sess-wal-uncommitted', 'claude-sonnet-4-5', 1736400200, 1000, 100);",
        .dirty_pages = "UPDATE sessions SET input_tokens = input_tokens + 1000000, title = 'x';",
    })),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

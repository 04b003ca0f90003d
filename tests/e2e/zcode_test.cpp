// The "zcode" source end to end: ZCode usage databases in each schema layout,
// built from SQL text, read by the real binary, output compared with the
// expected files; and a database the running agent holds locked.

#include <gtest/gtest.h>

#include "harness.hpp"
#include "sqlite_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::FixtureTree;
using e2e::RunOptions;

RunOptions zcode(std::map<std::string, std::string> env) { return {{"--source", "zcode"}, std::move(env)}; }

std::string status_line(const char* status) { return e2e::no_events_status_line("zcode", status); }

// Every layout; a call in two databases read once, from the first; blank pieces,
// a missing home, a home without a database and a repeated one passed over; the
// WAL-mode database without a log gets no -wal or -shm.
TEST(ZCode, SeveralHomes) {
    FixtureTree tree("zcode/homes");
    const std::string root = tree.path().string();
    e2e::TempDir home;
    e2e::expect_read_only_run(
        tree.path(),
        zcode({{"HOME", home.path().string()},
               {"ZCODE_HOME", " " + root + "/versioned , ," + root + "/legacy," + root + "/missing," + root +
                                  "/no_db," + root + "/partial," + root + "/versioned/.," + root + "/wal"}}),
        "zcode/several_homes.expected.jsonl");
}

TEST(ZCode, DefaultHomeUnderTheHomeDirectory) {
    FixtureTree tree("zcode/default_home");
    e2e::expect_read_only_run(tree.path(), zcode({{"HOME", tree.path().string()}}),
                              "zcode/default_home.expected.jsonl");
    // Only commas and blanks: the default. A home that does not exist: nothing.
    e2e::expect_read_only_run(tree.path(), zcode({{"HOME", tree.path().string()}, {"ZCODE_HOME", " , ,"}}),
                              "zcode/default_home.expected.jsonl");
    const auto result =
        e2e::run_reader(zcode({{"HOME", tree.path().string()}, {"ZCODE_HOME", tree.path("missing").string()}}));
    EXPECT_EQ(result.out, status_line("empty"));
    // Without a home directory the source is simply empty.
    EXPECT_EQ(e2e::run_reader(zcode({})).out, status_line("empty"));
}

const e2e::DatabaseSource kZCode{"zcode", "ZCODE_HOME", "cli/db/db.sqlite", "zcode/faults"};

class ZCodeFaults : public ::testing::TestWithParam<e2e::DatabaseFault> {};

// Every fault costs only the faulty database: the good home after it is still
// read, the run succeeds, and no file changes.
TEST_P(ZCodeFaults, CostOnlyTheirOwnDatabase) { e2e::expect_fault_costs_only_its_database(kZCode, GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    ZCode, ZCodeFaults,
    ::testing::Values(
        e2e::DatabaseFault{"not_a_db", "no_table", {}, {}, "This file is called db.sqlite but it is not a database.\n"},
        e2e::DatabaseFault{"no_table", "no_table", {}, {}}, e2e::DatabaseFault{"unsupported", "unsupported", {}, {}},
        // Shorter than its header says: SQLite refuses the whole file.
        e2e::DatabaseFault{"truncated", "big", 9, {}},
        // The calls of the pages before it are read, then the scan fails.
        e2e::DatabaseFault{"overwritten_page", "big", {}, 12}),
    [](const auto& info) { return std::string(info.param.name); });

class ZCodeLocks : public ::testing::TestWithParam<e2e::DatabaseHold> {};

TEST_P(ZCodeLocks, ReadWhileAnotherProcessHoldsTheDatabase) {
    e2e::expect_hold_costs_only_its_database(kZCode, GetParam());
}

// The rows are calls. The reader waits 5 s for a lock: the exclusive lock and the
// exclusive locking mode are held past that wait, so those databases give
// nothing; a lock let go while the reader waits costs nothing.
std::vector<e2e::DatabaseHold> zcode_holds() {
    auto holds = e2e::agent_holds({
        .commit = "INSERT INTO model_usage (id, session_id, provider_id, model_id, status, started_at, input_tokens, "
                  "output_tokens) VALUES ('call-wal-committed', 'ses-wal', 'zai', 'glm-4.6', 'completed', "
                  "1763300100000, 1000, 100);",
        .uncommitted = "INSERT INTO model_usage (id, session_id, provider_id, model_id, status, started_at, "
                       "input_tokens, output_tokens) VALUES ('call-wal-uncommitted', 'ses-wal', 'zai', 'glm-4.6', "
                       "'completed', 1763300200000, 1000, 100);",
        .dirty_pages = "UPDATE model_usage SET input_tokens = input_tokens + 1000000, note = 'x';",
    });
    holds.push_back({"lock_released_while_waiting", "locked", "BEGIN EXCLUSIVE;", e2e::AgentState::running, 1000});
    return holds;
}

INSTANTIATE_TEST_SUITE_P(ZCode, ZCodeLocks, ::testing::ValuesIn(zcode_holds()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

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

std::string status_line(const char* status) {
    return std::string("{\"sources\":[{\"events\":0,\"skipped\":0,\"status\":\"") + status +
           "\",\"tool\":\"zcode\"}],\"truncated\":false,\"type\":\"status\"}\n";
}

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

// One call committed to the log of the WAL database and not checkpointed.
constexpr const char* kCommitToLog =
    "PRAGMA wal_autocheckpoint = 0;"
    "INSERT INTO model_usage (id, session_id, provider_id, model_id, status, started_at, input_tokens, output_tokens)"
    " VALUES ('call-wal-committed', 'ses-wal', 'zai', 'glm-4.6', 'completed', 1763300100000, 1000, 100);";

// One call written inside a transaction that stays open.
constexpr const char* kUncommitted =
    "INSERT INTO model_usage (id, session_id, provider_id, model_id, status, started_at, input_tokens, output_tokens)"
    " VALUES ('call-wal-uncommitted', 'ses-wal', 'zai', 'glm-4.6', 'completed', 1763300200000, 1000, 100);";

const std::string kLiveWal = std::string(kCommitToLog) + "BEGIN IMMEDIATE;" + kUncommitted;
const std::string kExclusiveMode = std::string("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;") + kUncommitted;

TEST_P(ZCodeLocks, ReadWhileAnotherProcessHoldsTheDatabase) {
    e2e::expect_hold_costs_only_its_database(kZCode, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    ZCode, ZCodeLocks,
    ::testing::Values(
        // Held past the reader's 5 s wait: the database gives nothing, the other
        // home is read.
        e2e::DatabaseHold{"exclusive_lock", "locked", "BEGIN EXCLUSIVE;"},
        // Let go while the reader waits: the database is read whole.
        e2e::DatabaseHold{"lock_released_while_waiting", "locked", "BEGIN EXCLUSIVE;", e2e::AgentState::running, 1000},
        // The running agent of a WAL database, one call committed to the log and
        // one in an open transaction: the reader sees the first and not the second.
        e2e::DatabaseHold{"live_wal_writer", "wal_live", kLiveWal.c_str()},
        // The running agent, idle; killed with its log and index left behind; and
        // killed with its index lost since: every committed call is read.
        e2e::DatabaseHold{"idle_wal_writer", "wal_live", kCommitToLog},
        e2e::DatabaseHold{"killed_wal_writer", "wal_live", kCommitToLog, e2e::AgentState::killed},
        e2e::DatabaseHold{"killed_wal_writer_index_lost", "wal_live", kCommitToLog, e2e::AgentState::killed_index_lost},
        // Killed inside a transaction that had already written pages into the
        // database: every committed call is read as it was.
        e2e::DatabaseHold{"hot_journal", "big",
                          "PRAGMA cache_size = 2; BEGIN;"
                          "UPDATE model_usage SET input_tokens = input_tokens + 1000000, note = 'x';",
                          e2e::AgentState::killed},
        // The running agent holds its WAL database in exclusive locking mode: the
        // reader waits its 5 s, then gives up on it.
        e2e::DatabaseHold{"wal_exclusive_mode", "wal_live", kExclusiveMode.c_str()}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The "kilo" source end to end: Kilo databases built from SQL text, read by the
// real binary, output compared with the expected files.

#include <gtest/gtest.h>

#include "fixture_files.hpp"
#include "harness.hpp"
#include "sqlite_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::FixtureTree;
using e2e::RunOptions;

RunOptions kilo(std::map<std::string, std::string> env) { return {{"--source", "kilo"}, std::move(env)}; }

std::string status_line(const char* status) {
    return std::string("{\"sources\":[{\"events\":0,\"skipped\":0,\"status\":\"") + status +
           "\",\"tool\":\"kilo\"}],\"truncated\":false,\"type\":\"status\"}\n";
}

// Relative data directories, so that the message ids made from the database path
// are the same on every machine. Blank pieces, a missing directory, one without a
// database and a repeated one are passed over; a message in two databases is read
// once, from the first; the WAL-mode database without a log gets no -wal or -shm.
TEST(Kilo, SeveralDataDirectories) {
    FixtureTree tree("kilo/roots");
    e2e::WorkingDirectory cwd(tree.path());
    e2e::TempDir home;
    e2e::expect_read_only_run(tree.path(),
                              kilo({{"HOME", home.path().string()},
                                    {"KILO_DATA_DIR", " first , ,second,missing,empty_dir,./first,first,wal"}}),
                              "kilo/several_roots.expected.jsonl");
}

TEST(Kilo, DefaultDataDirectoryUnderTheHomeDirectory) {
    FixtureTree tree("kilo/default_home");
    e2e::expect_read_only_run(tree.path(), kilo({{"HOME", tree.path().string()}}), "kilo/default_home.expected.jsonl");

    // A set but empty list names nothing and does not fall back to the default.
    for (const char* value : {"", " , ,"}) {
        const auto result = e2e::run_reader(kilo({{"HOME", tree.path().string()}, {"KILO_DATA_DIR", value}}));
        EXPECT_EQ(result.out, status_line("empty")) << '"' << value << '"';
    }
    // A value that is not UTF-8 does not count: the default is read.
    e2e::expect_read_only_run(tree.path(), kilo({{"HOME", tree.path().string()}, {"KILO_DATA_DIR", "\xff"}}),
                              "kilo/default_home.expected.jsonl");
}

TEST(Kilo, NoHomeDirectoryIsAnEmptySource) {
    const auto result = e2e::run_reader(kilo({}));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, status_line("empty"));
}

const e2e::DatabaseSource kKilo{"kilo", "KILO_DATA_DIR", "kilo.db", "kilo/faults"};

class KiloFaults : public ::testing::TestWithParam<e2e::DatabaseFault> {};

// Every fault costs only the faulty database: the good directory after it is
// still read, the run succeeds, and no file changes.
TEST_P(KiloFaults, CostOnlyTheirOwnDatabase) { e2e::expect_fault_costs_only_its_database(kKilo, GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Kilo, KiloFaults,
    ::testing::Values(
        e2e::DatabaseFault{"not_a_db", "no_table", {}, {}, "This file is called kilo.db but it is not a database.\n"},
        e2e::DatabaseFault{"no_table", "no_table", {}, {}},
        // Shorter than its header says: SQLite refuses the whole file.
        e2e::DatabaseFault{"truncated", "big", 9, {}},
        // The messages of the pages before it are read, then the scan fails.
        e2e::DatabaseFault{"overwritten_page", "big", {}, 12}),
    [](const auto& info) { return std::string(info.param.name); });

class KiloLocks : public ::testing::TestWithParam<e2e::DatabaseHold> {};

// One message committed to the log of the WAL database and not checkpointed.
constexpr const char* kCommitToLog =
    "PRAGMA wal_autocheckpoint = 0;"
    "INSERT INTO message (id, session_id, time_created, data) VALUES ('row-2', 'ses-row', 1720500100000, "
    "'{\"id\":\"msg_wal_committed\",\"session_id\":\"ses_wal\",\"role\":\"assistant\","
    "\"modelID\":\"claude-sonnet-4-5\",\"time\":{\"created\":1720500100000},"
    "\"tokens\":{\"input\":1000,\"output\":100}}');";

// One message written inside a transaction that stays open.
constexpr const char* kUncommitted =
    "INSERT INTO message (id, session_id, time_created, data) VALUES ('row-3', 'ses-row', 1720500200000, "
    "'{\"id\":\"msg_wal_uncommitted\",\"session_id\":\"ses_wal\",\"role\":\"assistant\","
    "\"modelID\":\"claude-sonnet-4-5\",\"time\":{\"created\":1720500200000},"
    "\"tokens\":{\"input\":1000,\"output\":100}}');";

const std::string kLiveWal = std::string(kCommitToLog) + "BEGIN IMMEDIATE;" + kUncommitted;
const std::string kExclusiveMode = std::string("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;") + kUncommitted;

TEST_P(KiloLocks, ReadWhileAnotherProcessHoldsTheDatabase) {
    e2e::expect_hold_costs_only_its_database(kKilo, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Kilo, KiloLocks,
    ::testing::Values(
        // An exclusive lock: the database gives nothing at once, the others are read.
        e2e::DatabaseHold{"exclusive_lock", "locked", "BEGIN EXCLUSIVE;"},
        // The running agent of a WAL database, one message committed to the log and
        // one in an open transaction: the reader sees the first and not the second.
        e2e::DatabaseHold{"live_wal_writer", "wal_live", kLiveWal.c_str()},
        // The running agent, idle; killed with its log and index left behind; and
        // killed with its index lost since: every committed message is read.
        e2e::DatabaseHold{"idle_wal_writer", "wal_live", kCommitToLog},
        e2e::DatabaseHold{"killed_wal_writer", "wal_live", kCommitToLog, e2e::AgentState::killed},
        e2e::DatabaseHold{"killed_wal_writer_index_lost", "wal_live", kCommitToLog, e2e::AgentState::killed_index_lost},
        // Killed inside a transaction that had already written pages into the
        // database: every committed message is read as it was.
        e2e::DatabaseHold{"hot_journal", "big",
                          "PRAGMA cache_size = 2; BEGIN; UPDATE message SET data = replace(data, '\"input\":', "
                          "'\"input\":9'), time_updated = 1;",
                          e2e::AgentState::killed},
        // The running agent holds its WAL database in exclusive locking mode.
        e2e::DatabaseHold{"wal_exclusive_mode", "wal_live", kExclusiveMode.c_str()}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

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

std::string status_line(const char* status) { return e2e::no_events_status_line("kilo", status); }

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

TEST_P(KiloLocks, ReadWhileAnotherProcessHoldsTheDatabase) {
    e2e::expect_hold_costs_only_its_database(kKilo, GetParam());
}

// The rows are messages.
INSTANTIATE_TEST_SUITE_P(
    Kilo, KiloLocks,
    ::testing::ValuesIn(e2e::agent_holds({
        .commit = "INSERT INTO message (id, session_id, time_created, data) VALUES ('row-2', 'ses-row', 1720500100000, "
                  "'{\"id\":\"msg_wal_committed\",\"session_id\":\"ses_wal\",\"role\":\"assistant\","
                  "\"modelID\":\"claude-sonnet-4-5\",\"time\":{\"created\":1720500100000},"
                  "\"tokens\":{\"input\":1000,\"output\":100}}');",
        .uncommitted = "INSERT INTO message (id, session_id, time_created, data) VALUES ('row-3', 'ses-row', "
                       "1720500200000, '{\"id\":\"msg_wal_uncommitted\",\"session_id\":\"ses_wal\","
                       "\"role\":\"assistant\",\"modelID\":\"claude-sonnet-4-5\",\"time\":{\"created\":1720500200000},"
                       "\"tokens\":{\"input\":1000,\"output\":100}}');",
        .dirty_pages = "UPDATE message SET data = replace(data, '\"input\":', '\"input\":9'), time_updated = 1;",
    })),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

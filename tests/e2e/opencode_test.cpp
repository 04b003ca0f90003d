// The "opencode" source end to end: OpenCode databases (both table layouts,
// built from SQL text) and message files, read by the real binary, output
// compared with the expected files.

#include <gtest/gtest.h>

#include "harness.hpp"
#include "sqlite_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::FixtureTree;
using e2e::RunOptions;

RunOptions opencode(std::map<std::string, std::string> env) { return {{"--source", "opencode"}, std::move(env)}; }

std::string status_line(const char* status) { return e2e::no_events_status_line("opencode", status); }

// The message table, and the message files the database does not hold.
TEST(OpenCode, DataDirectoryUnderXdgDataHome) {
    FixtureTree tree("opencode/xdg");
    e2e::TempDir home;
    e2e::expect_read_only_run(tree.path(),
                              opencode({{"HOME", home.path().string()}, {"XDG_DATA_HOME", tree.path().string()}}),
                              "opencode/xdg.expected.jsonl");
    // Without a home directory an absolute XDG_DATA_HOME is enough.
    e2e::expect_read_only_run(tree.path(), opencode({{"XDG_DATA_HOME", tree.path().string()}}),
                              "opencode/xdg.expected.jsonl");
}

TEST(OpenCode, DefaultDataDirectoryUnderTheHomeDirectory) {
    e2e::TempDir home;
    const fs::path share = home.path() / ".local" / "share";
    e2e::copy_fixture("opencode/xdg", share);
    e2e::build_databases(share);
    // A relative XDG_DATA_HOME does not count.
    e2e::expect_read_only_run(home.path(), opencode({{"HOME", home.path().string()}, {"XDG_DATA_HOME", "share"}}),
                              "opencode/xdg.expected.jsonl");
}

// Channel databases, both table layouts, a directory with message files only;
// blank pieces, a missing directory and a repeated one passed over; a message in
// two directories read once, from the first.
TEST(OpenCode, SeveralDataDirectories) {
    FixtureTree tree("opencode");
    const std::string roots = tree.path("roots").string();
    const std::string list = " " + roots + "/channels , ," + roots + "/dash," + roots + "/both_tables," + roots +
                             "/missing," + tree.path("xdg/opencode").string() + "," + roots + "/files_only," + roots +
                             "/channels";
    e2e::expect_read_only_run(tree.path(), opencode({{"HOME", tree.path().string()}, {"OPENCODE_DATA_DIR", list}}),
                              "opencode/several_roots.expected.jsonl");
}

TEST(OpenCode, EmptyListAndMissingHome) {
    FixtureTree tree("opencode/xdg");
    // A set but empty list names nothing and does not fall back.
    for (const char* value : {"", " , "}) {
        const auto result = e2e::run_reader(opencode(
            {{"HOME", tree.path().string()}, {"XDG_DATA_HOME", tree.path().string()}, {"OPENCODE_DATA_DIR", value}}));
        EXPECT_EQ(result.out, status_line("empty")) << '"' << value << '"';
    }
    const auto result = e2e::run_reader(opencode({{"XDG_DATA_HOME", "relative"}}));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, status_line("error"));
}

const e2e::DatabaseSource kOpenCode{"opencode", "OPENCODE_DATA_DIR", "opencode.db", "opencode/faults"};

class OpenCodeFaults : public ::testing::TestWithParam<e2e::DatabaseFault> {};

// Every fault costs only the faulty database: its message files and the good
// directory after it are still read, the run succeeds, and no file changes.
TEST_P(OpenCodeFaults, CostOnlyTheirOwnDatabase) { e2e::expect_fault_costs_only_its_database(kOpenCode, GetParam()); }

// The big database holds its messages on pages 4 to 23, two to a page, in id order.
INSTANTIATE_TEST_SUITE_P(
    OpenCode, OpenCodeFaults,
    ::testing::Values(
        e2e::DatabaseFault{
            "not_a_db", "not_a_db", {}, {}, "This file is called opencode.db but it is not a database.\n"},
        e2e::DatabaseFault{"no_tables", "no_tables", {}, {}},
        e2e::DatabaseFault{"missing_columns", "missing_columns", {}, {}},
        // Shorter than its header says: SQLite refuses the whole file.
        e2e::DatabaseFault{"truncated", "big", 10, {}},
        // The messages of pages 4 to 8 are read, then the scan fails.
        e2e::DatabaseFault{"overwritten_page", "big", {}, 9}),
    [](const auto& info) { return std::string(info.param.name); });

class OpenCodeLocks : public ::testing::TestWithParam<e2e::DatabaseHold> {};

TEST_P(OpenCodeLocks, ReadWhileAnotherProcessHoldsTheDatabase) {
    e2e::expect_hold_costs_only_its_database(kOpenCode, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    OpenCode, OpenCodeLocks,
    ::testing::Values(
        e2e::DatabaseHold{"exclusive_lock", "locked", "BEGIN EXCLUSIVE;"},
        // A killed agent whose WAL index is lost: its committed message is read
        // from a private copy of the database and its log.
        e2e::DatabaseHold{"killed_wal_writer_index_lost", "wal_live",
                          "PRAGMA wal_autocheckpoint = 0;"
                          "INSERT INTO message VALUES ('msg_wal_committed', 'ses_wal', 1736800100000, 1736800100000, "
                          "'{\"role\":\"assistant\",\"time\":{\"created\":1736800100000},\"modelID\":"
                          "\"claude-sonnet-4-5\",\"providerID\":\"anthropic\",\"tokens\":{\"input\":1000,"
                          "\"output\":100}}');",
                          e2e::AgentState::killed_index_lost},
        // One message committed to the log and not yet checkpointed, one in an open
        // transaction: the reader sees the first and not the second.
        e2e::DatabaseHold{
            "live_wal_writer", "wal_live",
            "PRAGMA wal_autocheckpoint = 0;"
            "INSERT INTO message VALUES ('msg_wal_committed', 'ses_wal', 1736800100000, 1736800100000, "
            "'{\"role\":\"assistant\",\"time\":{\"created\":1736800100000},\"modelID\":\"claude-sonnet-4-5\","
            "\"providerID\":\"anthropic\",\"tokens\":{\"input\":1000,\"output\":100}}');"
            "BEGIN IMMEDIATE;"
            "INSERT INTO message VALUES ('msg_wal_uncommitted', 'ses_wal', 1736800200000, 1736800200000, "
            "'{\"role\":\"assistant\",\"time\":{\"created\":1736800200000},\"modelID\":\"claude-sonnet-4-5\","
            "\"providerID\":\"anthropic\",\"tokens\":{\"input\":1000,\"output\":100}}');"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

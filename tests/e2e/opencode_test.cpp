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

std::string status_line(const char* status) {
    return std::string("{\"sources\":[{\"events\":0,\"skipped\":0,\"status\":\"") + status +
           "\",\"tool\":\"opencode\"}],\"truncated\":false,\"type\":\"status\"}\n";
}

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

struct FaultCase {
    const char* name;
    const char* fixture;  // the faulty data directory under opencode/faults
    std::optional<std::uintmax_t> truncate_to_pages;
    std::optional<unsigned> overwrite_page;
};

class OpenCodeFaults : public ::testing::TestWithParam<FaultCase> {};

// Every fault costs only the faulty database: its message files and the good
// directory after it are still read, the run succeeds, and no file changes.
TEST_P(OpenCodeFaults, CostOnlyTheirOwnDatabase) {
    const FaultCase& c = GetParam();
    FixtureTree tree("opencode/faults");
    const fs::path faulty = tree.path(c.fixture) / "opencode.db";
    if (c.truncate_to_pages) fs::resize_file(faulty, *c.truncate_to_pages * e2e::kPageSize);
    if (c.overwrite_page) e2e::overwrite_page(faulty, *c.overwrite_page);
    e2e::expect_read_only_run(
        tree.path(),
        opencode({{"HOME", tree.path().string()},
                  {"OPENCODE_DATA_DIR", faulty.parent_path().string() + "," + tree.path("good").string()}}),
        fs::path("opencode/faults") / (std::string(c.name) + ".expected.jsonl"));
}

// The big database holds its messages on pages 4 to 23, two to a page, in id order.
INSTANTIATE_TEST_SUITE_P(OpenCode, OpenCodeFaults,
                         ::testing::Values(FaultCase{"not_a_db", "not_a_db", {}, {}},
                                           FaultCase{"no_tables", "no_tables", {}, {}},
                                           FaultCase{"missing_columns", "missing_columns", {}, {}},
                                           // Shorter than its header says: SQLite refuses the whole file.
                                           FaultCase{"truncated", "big", 10, {}},
                                           // The messages of pages 4 to 8 are read, then the scan fails.
                                           FaultCase{"overwritten_page", "big", {}, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LockCase {
    const char* name;
    const char* fixture;
    const char* holder_sql;  // run by another process that keeps its connection while the reader runs
};

class OpenCodeLocks : public ::testing::TestWithParam<LockCase> {};

TEST_P(OpenCodeLocks, ReadWhileAnotherProcessHoldsTheDatabase) {
    const LockCase& c = GetParam();
    FixtureTree tree("opencode/faults");
    const fs::path db = tree.path(c.fixture) / "opencode.db";
    e2e::DatabaseHolder holder(db, c.holder_sql);
    ASSERT_TRUE(holder.ready());
    e2e::expect_read_only_run(
        tree.path(),
        opencode({{"HOME", tree.path().string()},
                  {"OPENCODE_DATA_DIR", db.parent_path().string() + "," + tree.path("good").string()}}),
        fs::path("opencode/faults") / (std::string(c.name) + ".expected.jsonl"));
}

INSTANTIATE_TEST_SUITE_P(
    OpenCode, OpenCodeLocks,
    ::testing::Values(
        LockCase{"exclusive_lock", "locked", "BEGIN EXCLUSIVE;"},
        // One message committed to the log and not yet checkpointed, one in an open
        // transaction: the reader sees the first and not the second.
        LockCase{"live_wal_writer", "wal_live",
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

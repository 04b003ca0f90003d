// The "openclaw" source end to end: session logs and agent databases (built
// from SQL text) in fixture homes. The reader runs in a fresh working directory
// with a relative home, so that the file-position message ids are stable.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fixture_files.hpp"
#include "harness.hpp"
#include "log_source_fixture.hpp"
#include "sqlite_fixture.hpp"

namespace {

namespace fs = std::filesystem;

class OpenClawSource : public e2e::LogSourceTest {
protected:
    OpenClawSource() : e2e::LogSourceTest("openclaw", e2e::RunIn::temp_dir) {}

    void prepare_home() {
        e2e::copy_fixture("openclaw/home", "home");
        e2e::build_databases("home");
    }
};

// Live, reset and deleted logs (other names are not read), model changes and
// snapshots, two homes, and agent databases whose events replace the same events
// read from the logs (by id and by content), some of them compressed.
TEST_F(OpenClawSource, FixtureHomeGivesTheExpectedEvents) {
    prepare_home();
    e2e::expect_read_only_run("home", {{"--source", "openclaw"}, {{"HOME", "home"}}}, "openclaw/home.expected.jsonl");
}

TEST_F(OpenClawSource, DirVariableReplacesTheHomes) {
    prepare_home();
    // Only the repeated existing root counts, once; the homes are not searched.
    e2e::expect_read_only_run(
        "home", {{"--source", "openclaw"}, {{"HOME", "home"}, {"OPENCLAW_DIR", " home/.clawdbot ,home/.clawdbot/,x"}}},
        "openclaw/dir_variable.expected.jsonl");
    for (const char* value : {",", "missing", " , "}) {
        EXPECT_EQ(run({{"HOME", "home"}, {"OPENCLAW_DIR", value}}).out, closing_line("empty")) << value;
    }
}

TEST_F(OpenClawSource, NoHomeDirectoryIsNotAnError) { EXPECT_EQ(run({}).out, closing_line("empty")); }

const e2e::DatabaseSource kOpenClaw{"openclaw", "OPENCLAW_DIR", "agents/main/agent/openclaw-agent.sqlite",
                                    "openclaw/faults"};

class OpenClawFaults : public ::testing::TestWithParam<e2e::DatabaseFault> {};

// Every damaged database costs only its own events: the good home after it is
// still read, the run succeeds, and no file changes.
TEST_P(OpenClawFaults, CostOnlyTheirOwnDatabase) { e2e::expect_fault_costs_only_its_database(kOpenClaw, GetParam()); }

INSTANTIATE_TEST_SUITE_P(OpenClaw, OpenClawFaults,
                         ::testing::Values(e2e::DatabaseFault{"not_a_db", "no_table", {}, {}, "Not a database.\n"},
                                           e2e::DatabaseFault{"no_table", "no_table", {}, {}},
                                           e2e::DatabaseFault{"truncated", "big", 5, {}},
                                           // The events on the pages before the overwritten one are read.
                                           e2e::DatabaseFault{"overwritten_page", "big", {}, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

constexpr const char* kLiveWalWriter =
    "PRAGMA wal_autocheckpoint = 0;"
    "INSERT INTO transcript_events VALUES ('live', 2, '{\"type\":\"message\",\"id\":\"w2\","
    "\"timestamp\":\"2025-03-03T00:01:00Z\",\"message\":{\"role\":\"assistant\",\"model\":\"gpt-5\","
    "\"usage\":{\"input\":901,\"output\":1}}}', 0);"
    "BEGIN IMMEDIATE;"
    "INSERT INTO transcript_events VALUES ('live', 3, '{\"type\":\"message\",\"id\":\"w3\","
    "\"timestamp\":\"2025-03-03T00:02:00Z\",\"message\":{\"role\":\"assistant\",\"model\":\"gpt-5\","
    "\"usage\":{\"input\":902,\"output\":1}}}', 0);";

class OpenClawLocks : public ::testing::TestWithParam<e2e::DatabaseHold> {};

TEST_P(OpenClawLocks, ReadWhileAnotherProcessHoldsTheDatabase) {
    e2e::expect_hold_costs_only_its_database(kOpenClaw, GetParam());
}

INSTANTIATE_TEST_SUITE_P(OpenClaw, OpenClawLocks,
                         ::testing::Values(
                             // An exclusive lock: the database gives nothing at once, the others are read.
                             e2e::DatabaseHold{"exclusive_lock", "big",
                                               "BEGIN EXCLUSIVE; INSERT INTO transcript_events "
                                               "VALUES ('s', 999, '{}', 0);"},
                             // The running agent of a WAL database: an event committed to the log
                             // is read, one in an open transaction is not.
                             e2e::DatabaseHold{"live_wal_writer", "wal_live", kLiveWalWriter},
                             // The agent was killed with its log and index left behind.
                             e2e::DatabaseHold{"killed_wal_writer", "wal_live", kLiveWalWriter,
                                               e2e::AgentState::killed}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The "kimi" source end to end: the built reader on a fixture home. The reader
// runs in a fresh working directory with a relative home, so that the
// file-position message ids (and the event ids made from them) are stable.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fixture_files.hpp"
#include "harness.hpp"
#include "log_source_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::compare_with_expected;

class KimiSource : public e2e::LogSourceTest {
protected:
    KimiSource() : e2e::LogSourceTest("kimi", e2e::RunIn::temp_dir) { e2e::copy_fixture("kimi/home", "home"); }
};

TEST_F(KimiSource, FixtureHomeGivesTheExpectedEvents) {
    // A line that is not UTF-8 and a session directory whose name is not text.
    e2e::write_fixture_file(
        "home/.kimi/sessions/ws1/s\xFF/wire.jsonl",
        R"({"timestamp":1735787100,"note":"caf)"
        "\xC3"
        R"(","message":{"type":"StatusUpdate","payload":{"token_usage":{"output":11}}}})"
        "\n"
        R"({"timestamp":1735787101,"message":{"type":"StatusUpdate","payload":{"token_usage":{"output":12}}}})"
        "\n");
    expect_home_output("home", "kimi/home.expected.jsonl");
}

TEST_F(KimiSource, UnreadableWireFileCostsOnlyItsOwnEntries) {
    const auto without = run({{"HOME", "home"}});
    const fs::path locked = "home/.kimi/sessions/ws1/locked/wire.jsonl";
    e2e::write_fixture_file(
        locked, R"({"timestamp":1735787100,"message":{"type":"StatusUpdate","payload":{"token_usage":{"output":11}}}})"
                "\n");
    e2e::make_unreadable(locked);
    const auto result = run({{"HOME", "home"}});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, without.out);
}

TEST_F(KimiSource, DataDirVariableReplacesTheHomeDirectories) {
    // Only ~/.kimi-code, named twice; the default model of its missing config is used.
    const auto result = run({{"HOME", "home"}, {"KIMI_DATA_DIR", " home/.kimi-code , ,home/.kimi-code/,home/nothing"}});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(compare_with_expected(result.out, "kimi/data_dir.expected.jsonl"), "");
    for (const char* value : {"", " , ", "home/missing"}) {
        EXPECT_EQ(run({{"HOME", "home"}, {"KIMI_DATA_DIR", value}}).out, closing_line("empty")) << value;
    }
}

TEST_F(KimiSource, ShareDirVariableIsTheOneRootWhenDataDirIsNotSet) {
    const auto defaults = run({{"HOME", "home"}});
    // Only ~/.kimi-code: ~/.kimi is not read.
    const auto shared = run({{"HOME", "home"}, {"KIMI_SHARE_DIR", " home/.kimi-code "}});
    EXPECT_EQ(shared.exit_code, 0);
    EXPECT_EQ(compare_with_expected(shared.out, "kimi/data_dir.expected.jsonl"), "");
    // KIMI_DATA_DIR wins, even when it names nothing.
    EXPECT_EQ(run({{"HOME", "home"}, {"KIMI_DATA_DIR", "home/.kimi-code"}, {"KIMI_SHARE_DIR", "home/.kimi"}}).out,
              shared.out);
    EXPECT_EQ(run({{"HOME", "home"}, {"KIMI_DATA_DIR", ""}, {"KIMI_SHARE_DIR", "home/.kimi"}}).out,
              closing_line("empty"));
    // A blank value does not count; a missing directory gives no roots.
    EXPECT_EQ(run({{"HOME", "home"}, {"KIMI_SHARE_DIR", " "}}).out, defaults.out);
    EXPECT_EQ(run({{"HOME", "home"}, {"KIMI_SHARE_DIR", "home/missing"}}).out, closing_line("empty"));
}

// Kimi Code records the usage of every model response once: "turn" for the main
// loop, "session" for side calls (compaction, titles), and older records carry
// no scope. All three count; records without usage or with none do not.
TEST_F(KimiSource, UsageRecordsOfEveryScopeCount) { expect_fixture_home_output("kimi/usage_scopes"); }

// A sub-agent writes <session>/subagents/<agent id>/wire.jsonl, which counts
// toward the session that started it. The parent's own file repeats a
// foreground sub-agent's updates wrapped in "SubagentEvent" lines: those count
// nothing, even for a sub-agent ("sub-2") whose own file is gone.
TEST_F(KimiSource, SubAgentFilesCountTowardTheSessionThatStartedThem) { expect_fixture_home_output("kimi/subagents"); }

// A forked session starts with its source's lines copied verbatim: each model
// message counts once, from the first file in path order, and keeps the event
// id it has without the fork.
TEST_F(KimiSource, ForkedSessionCountsTheMessagesItCopiedOnce) {
    expect_fixture_home_output("kimi/fork");
    const auto both = run({{"HOME", "fork"}});
    fs::remove_all("fork/.kimi/sessions/ws/s2-fork");
    const auto source_alone = run({{"HOME", "fork"}});
    const std::string events = source_alone.out.substr(0, source_alone.out.rfind("{\"sources\""));
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(both.out.starts_with(events)) << both.out;
}

TEST_F(KimiSource, NoHomeDirectoryIsNotAnError) {
    const auto result = run({});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, closing_line("empty"));
}

}  // namespace

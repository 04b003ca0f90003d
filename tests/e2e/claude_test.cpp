// The "claude" source end to end: Claude Code transcripts in fixture homes,
// read only when asked for by name.

#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <string>
#include <vector>

#include "all_sources.hpp"
#include "fixture_files.hpp"
#include "harness.hpp"
#include "log_source_fixture.hpp"
#include "sources.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::compare_with_expected;

// The "model" of every event line, in order.
std::vector<std::string> models_of(const std::string& output) {
    std::vector<std::string> models;
    for (std::size_t at = output.find("\"model\":\""); at != std::string::npos;
         at = output.find("\"model\":\"", at + 1)) {
        const std::size_t begin = at + 9;
        models.push_back(output.substr(begin, output.find('"', begin) - begin));
    }
    return models;
}

class ClaudeSource : public e2e::LogSourceTest {
protected:
    ClaudeSource() : e2e::LogSourceTest("claude", e2e::RunIn::temp_dir) {}
};

// One project holds a session whose responses are written a block per line
// (msg_A in three lines, the last with the final count), a response whose
// final count is only in the compaction transcript's copy (msg_B), a refusal
// (msg_R), cache writes given only by lifetime (msg_C: 1,000 five-minute and
// 2,000 one-hour tokens, 5*3 + 90*15 + 1000*3.75 + 2000*6 = 17,115 micro-dollars),
// a progress line repeating a sub-agent call whose own file is gone (msg_S9),
// an agent error line, an all-zero line, a malformed and a half-written one.
// Beside it: a sub-agent transcript (msg_S1), a compaction transcript that
// repeats msg_A and msg_B before its own call (msg_K), a fork that repeats
// msg_A before its own call (msg_D), and files that are not transcripts. The
// other project holds a Vertex model name, a Bedrock call (no request id), a
// model without a price and a call without a session (skipped).
TEST_F(ClaudeSource, FixtureHomeGivesTheExpectedEvents) { expect_fixture_home_output("claude/home"); }

// Which copy is read first changes nothing of a call's event.
TEST_F(ClaudeSource, ACallCopiedIntoOtherFilesKeepsItsEvent) {
    e2e::copy_fixture("claude/home", "home");
    const auto whole = run({{"HOME", "home"}});
    const fs::path app = "home/.claude/projects/-work-app";
    fs::remove(app / "s2-fork.jsonl");
    fs::remove(app / "s1/subagents/agent-acompact-1.jsonl");
    const auto alone = run({{"HOME", "home"}});
    const std::string first_call = alone.out.substr(0, alone.out.find('\n'));
    ASSERT_NE(first_call.find("\"output\":240"), std::string::npos) << first_call;
    EXPECT_NE(whole.out.find(first_call + "\n"), std::string::npos) << whole.out;
    // Without the copy, msg_B keeps only its placeholder count.
    EXPECT_NE(alone.out.find("\"output\":2,"), std::string::npos) << alone.out;
}

TEST_F(ClaudeSource, RootsFromTheVariableAndTheConfigDirectories) {
    e2e::copy_fixture("claude/roots", ".");
    const fs::path cwd = fs::current_path();
    const struct {
        std::map<std::string, std::string> env;
        std::vector<std::string> models;
    } cases[] = {
        {{{"HOME", "home"}}, {"claude-in-home", "claude-in-config"}},
        {{{"HOME", "home"}, {"XDG_CONFIG_HOME", (cwd / "xdg").string()}},
         {"claude-in-home", "claude-in-config", "claude-in-xdg"}},
        {{{"HOME", "home"}, {"XDG_CONFIG_HOME", "xdg"}}, {"claude-in-home", "claude-in-config"}},  // not absolute
        {{{"HOME", "home"}, {"XDG_CONFIG_HOME", (cwd / "bare").string()}}, {"claude-in-home", "claude-in-config"}},
        {{{"HOME", "home"}, {"CLAUDE_CONFIG_DIR", " variable "}}, {"claude-in-config", "claude-in-variable"}},
        {{{"HOME", "home"}, {"CLAUDE_CONFIG_DIR", "  "}}, {"claude-in-home", "claude-in-config"}},
        {{{"HOME", "home"}, {"CLAUDE_CONFIG_DIR", "variable,xdg/claude"}}, {"claude-in-config"}},
        {{{"HOME", "home"}, {"CLAUDE_CONFIG_DIR", "home/.config/claude"}}, {"claude-in-config"}},  // once
        {{{"CLAUDE_CONFIG_DIR", "variable"}}, {"claude-in-variable"}},                             // no home
    };
    for (const auto& c : cases) {
        std::string what;
        for (const auto& [name, value] : c.env) what += name + "='" + value + "' ";
        const auto result = run(c.env);
        EXPECT_EQ(result.exit_code, 0) << what;
        EXPECT_EQ(models_of(result.out), c.models) << what;
    }
    EXPECT_EQ(run({}).out, closing_line("empty"));
}

// Only when asked for: a run without --source gives exactly what the sixteen
// default sources give, and --source all adds claude at the end.
TEST(ClaudeOptIn, ReadOnlyWhenNamed) {
    e2e::TempDir dir;
    const fs::path home = dir.path() / "home";
    e2e::build_all_sources_home(home);
    const std::map<std::string, std::string> env{{"HOME", home.string()}};

    std::string defaults;
    for (const std::string_view name : vela::kDefaultSourceNames) defaults += std::string(name) + ",";
    defaults.pop_back();
    const auto plain = e2e::run_reader({{}, env});
    const auto named = e2e::run_reader({{"--source", defaults}, env});
    ASSERT_EQ(plain.exit_code, 0);
    EXPECT_EQ(plain.out, named.out);
    EXPECT_EQ(plain.out.find("claude\""), std::string::npos);
    const auto statuses = e2e::closing_statuses(plain.out);
    ASSERT_EQ(statuses.size(), 16u);

    const auto all = e2e::run_reader({{"--source", "all"}, env});
    const auto all_statuses = e2e::closing_statuses(all.out);
    ASSERT_EQ(all_statuses.size(), vela::kSourceNames.size());
    const auto in_all = std::find_if(all_statuses.begin(), all_statuses.end(),
                                     [](const auto& status) { return status.tool == "claude"; });
    ASSERT_NE(in_all, all_statuses.end());
    EXPECT_EQ(in_all->status, "partial");  // the call without a session
    const auto claude = e2e::run_reader({{"--source", "claude"}, env});
    EXPECT_EQ(e2e::closing_statuses(claude.out).back().events, in_all->events);
}

}  // namespace

// The "codebuff" source end to end: the built reader on fixture homes.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fixture_files.hpp"
#include "harness.hpp"
#include "log_source_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::compare_with_expected;

// The tests run in a temporary directory, so relative paths such as "home" and "data" are created
// there.
class CodebuffSource : public e2e::LogSourceTest {
protected:
    CodebuffSource() : e2e::LogSourceTest("codebuff", e2e::RunIn::temp_dir) {}
};

TEST_F(CodebuffSource, FixtureHomeGivesTheExpectedEvents) {
    // The byte \xFF makes the project directory name invalid UTF-8.
    e2e::copy_fixture("codebuff/home", "home");
    // A chat whose project directory name is not text.
    e2e::write_fixture_file(
        "home/.config/manicode/projects/p\xFF/chats/c9/chat-messages.json",
        R"([{"id":"n1","variant":"ai","timestamp":"2025-01-05T00:00:00Z","metadata":{"model":"gpt-5","usage":{"inputTokens":9,"outputTokens":9}}}])");
    expect_home_output("home", "codebuff/home.expected.jsonl");
}

TEST_F(CodebuffSource, UnreadableChatFileCostsOnlyItsOwnMessages) {
    e2e::copy_fixture("codebuff/home", "home");
    const auto without = run({{"HOME", "home"}});
    const fs::path locked = "home/.config/manicode/projects/myapp/chats/locked/chat-messages.json";
    e2e::write_fixture_file(locked, R"([{"id":"l1","variant":"ai","metadata":{"usage":{"inputTokens":9}}}])");
    e2e::make_unreadable(locked);
    // The locked file is compared against the run made before it existed. Its message l1 must add
    // nothing and must change nothing else.
    EXPECT_EQ(run({{"HOME", "home"}}).out, without.out);
}

TEST_F(CodebuffSource, DataDirVariableAndTheLastRecordOfAnIdWins) {
    e2e::copy_fixture("codebuff/data_dirs", "data");
    const auto before = e2e::snapshot_tree(".");
    // Two bases give the same session and message id: the file whose path sorts last wins.
    const auto result =
        run({{"CODEBUFF_DATA_DIR", "data/two/manicode, ,data/one/manicode,data/projects,data/missing"}});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(compare_with_expected(result.out, "codebuff/data_dirs.expected.jsonl"), "");
    // The whole tree is snapshotted before the run and compared after it, so any file the reader
    // writes or changes fails the test.
    EXPECT_TRUE(e2e::snapshot_tree(".") == before) << "the agent's files were changed";
}

TEST_F(CodebuffSource, NoHomeDirectoryFailsTheSourceOnly) {
    // With no HOME only this source fails: the status is "error" and the exit code stays 0. When
    // CODEBUFF_DATA_DIR is set but empty, no home is needed and the status is "empty".
    const auto result = run({});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(
        result.out,
        R"({"sources":[{"events":0,"skipped":0,"status":"error","tool":"codebuff"}],"truncated":false,"type":"status"})"
        "\n");
    EXPECT_EQ(
        run({{"CODEBUFF_DATA_DIR", ""}}).out,
        R"({"sources":[{"events":0,"skipped":0,"status":"empty","tool":"codebuff"}],"truncated":false,"type":"status"})"
        "\n");
}

}  // namespace

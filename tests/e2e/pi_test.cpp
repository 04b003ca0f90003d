// The "pi" source end to end: the built reader on fixture homes. The reader runs
// in a fresh working directory with a relative home, so that the file-position
// message ids (and the event ids made from them) are stable.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fixture_files.hpp"
#include "harness.hpp"
#include "log_source_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::compare_with_expected;

std::string call(const std::string& time, int input) {
    return R"({"type":"message","timestamp":")" + time +
           R"(","message":{"role":"assistant","model":"gpt-5","usage":{"input":)" + std::to_string(input) +
           R"(,"output":1}}})";
}

class PiSource : public e2e::LogSourceTest {
protected:
    PiSource() : e2e::LogSourceTest("pi", e2e::RunIn::temp_dir) {}

    // The committed fixture home plus the files that are made here: invalid
    // UTF-8, a file cut short in the middle of a line, an empty file, a link.
    void prepare_home() {
        e2e::copy_fixture("pi/home", "home");
        const fs::path cli = "home/.pi/agent/sessions/cli";
        e2e::write_fixture_file(cli / "bad-utf8.jsonl", call("2025-01-05T00:00:00Z", 31) + "\n" +
                                                            R"({"note":"caf\xC3",)" +
                                                            call("2025-01-05T00:00:01Z", 32).substr(1) + "\n");
        const std::string cut = call("2025-01-05T00:00:02Z", 33) + "\n" + call("2025-01-05T00:00:03Z", 34);
        e2e::write_fixture_file(cli / "cut.jsonl", cut.substr(0, cut.size() - 5));
        e2e::write_fixture_file(cli / "empty.jsonl", "");
        e2e::write_fixture_file("home/outside.jsonl", call("2025-01-05T00:00:04Z", 35) + "\n");
        fs::create_symlink("../../../../outside.jsonl", cli / "link.jsonl");
    }
};

// Linear files, a tree whose active path goes around an abandoned branch, a fork
// whose replay of that path is removed, broken trees and a cycle (kept whole, so
// that their fork keeps its replay), a file without header or ids, bad lines.
TEST_F(PiSource, FixtureHomeGivesTheExpectedEvents) {
    prepare_home();
    expect_home_output("home", "pi/home.expected.jsonl");
}

// Headers written before the key was renamed "parentSession" name the parent
// "branchedFrom". A branch copies its parent's entries up to where it branched:
// that copy is not counted again, the branch's own usage is.
TEST_F(PiSource, BranchedFromNamesTheParentInOlderHeaders) { expect_fixture_home_output("pi/branched"); }

TEST_F(PiSource, AgentDirVariableReplacesTheHomeDirectory) {
    e2e::copy_fixture("pi/home", "home");
    // Pieces are trimmed, empty ones dropped, a repeated root read once, missing
    // ones ignored; the default sessions directory is not read.
    const auto result = run({{"HOME", "elsewhere"},
                             {"PI_AGENT_DIR", " home/.pi/agent/sessions/api , ,home/.pi/agent/sessions/api/,missing"}});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(compare_with_expected(result.out, "pi/agent_dir.expected.jsonl"), "");

    for (const char* value : {",", "missing", " , "}) {
        const auto none = run({{"HOME", "home"}, {"PI_AGENT_DIR", value}});
        EXPECT_EQ(none.out, closing_line("empty")) << "PI_AGENT_DIR='" << value << "'";
    }
}

TEST_F(PiSource, NoHomeDirectoryIsAnError) {
    const auto result = run({});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out,
              R"({"sources":[{"events":0,"skipped":0,"status":"error","tool":"pi"}],"truncated":false,"type":"status"})"
              "\n");
}

}  // namespace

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

TEST_F(KimiSource, NoHomeDirectoryIsNotAnError) {
    const auto result = run({});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, closing_line("empty"));
}

}  // namespace

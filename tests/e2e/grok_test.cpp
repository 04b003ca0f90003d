// The "grok" source end to end: the built reader on a fixture home.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fixture_files.hpp"
#include "harness.hpp"
#include "log_source_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::compare_with_expected;

class GrokSource : public e2e::LogSourceTest {
protected:
    GrokSource() : e2e::LogSourceTest("grok", e2e::RunIn::temp_dir) { e2e::copy_fixture("grok/home", "home"); }
};

TEST_F(GrokSource, FixtureHomeGivesTheExpectedEvents) {
    // A session directory whose name is not text, and a line that is not UTF-8.
    e2e::write_fixture_file(
        "home/.grok/sessions/s\xFF/updates.jsonl",
        R"({"timestamp":1735793000,"x":"caf)"
        "\xC3"
        R"(","params":{"update":{"sessionUpdate":"turn_completed","usage":{"outputTokens":3}}}})"
        "\n"
        R"({"timestamp":1735793001,"params":{"update":{"sessionUpdate":"turn_completed","usage":{"outputTokens":4}}}})"
        "\n");
    expect_home_output("home", "grok/home.expected.jsonl");
}

TEST_F(GrokSource, UnreadableFilesCostOnlyTheirSession) {
    const auto without = run({{"HOME", "home"}});
    const fs::path locked = "home/.grok/sessions/s-locked/updates.jsonl";
    e2e::write_fixture_file(
        locked,
        R"({"timestamp":1735793000,"params":{"update":{"sessionUpdate":"turn_completed","usage":{"outputTokens":3}}}})"
        "\n");
    e2e::make_unreadable(locked);
    EXPECT_EQ(run({{"HOME", "home"}}).out, without.out);
}

TEST_F(GrokSource, HomeVariableNamesTheOnlyDataDirectory) {
    fs::create_directories("other/sessions/s1");
    e2e::write_fixture_file(
        "other/sessions/s1/updates.jsonl",
        R"({"timestamp":1735794000,"params":{"_meta":{"eventId":"o-1"},"update":{"sessionUpdate":"turn_completed","usage":{"inputTokens":10,"outputTokens":2}}}})"
        "\n");
    EXPECT_EQ(
        compare_with_expected(run({{"HOME", "home"}, {"GROK_HOME", " other "}}).out, "grok/grok_home.expected.jsonl"),
        "");
    // A file, or a missing directory, gives no data; ~/.grok is not read instead.
    e2e::write_fixture_file("other/a-file", "x");
    for (const char* value : {"other/a-file", "missing"}) {
        EXPECT_EQ(run({{"HOME", "home"}, {"GROK_HOME", value}}).out, closing_line("empty")) << value;
    }
}

TEST_F(GrokSource, NoHomeDirectoryIsNotAnError) {
    const auto result = run({});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, closing_line("empty"));
}

}  // namespace

// vela_usage_report end to end: the built program over a small stream of the
// reader's output (several days, tools and models, unpriced events, a failed
// and two partly read sources, a truncated run), and over the reader itself.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "harness.hpp"
#include "refused_inputs.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::compare_with_expected;

// Eastern time with its daylight-saving rules spelled out, so that no time zone
// database is needed: 2025-03-01T02:30Z is still February there.
constexpr const char* kEastern = "EST5EDT,M3.2.0,M11.1.0";

// The input goes to standard input, so the report reads it instead of starting the reader; env
// adds variables such as TZ for the child.
e2e::RunOutput report(std::vector<std::string> args, const fs::path& input,
                      std::map<std::string, std::string> env = {}) {
    return e2e::run_reader(
        {.args = std::move(args), .env = std::move(env), .program = VELA_REPORT_BINARY, .stdin_path = input.string()});
}

// The fixture stream that most cases read.
fs::path stream() { return e2e::fixture_path("stream.jsonl"); }

// One golden case: the arguments, the TZ value, and the file under expected/ that the output must
// equal.
struct Golden {
    std::vector<std::string> args;
    const char* tz;
    const char* expected;
};

TEST(UsageReport, ViewsOfTheFixtureStreamMatchTheExpectedOutputs) {
    // Each case must exit 0 with nothing on standard error; the --json cases check the same stream
    // in machine-readable form.
    const Golden cases[] = {
        {{"--utc"}, "UTC0", "daily.utc.txt"},
        {{"daily"}, kEastern, "daily.eastern.txt"},
        {{"monthly", "--utc"}, "UTC0", "monthly.utc.txt"},
        {{"monthly"}, kEastern, "monthly.eastern.txt"},
        {{"models", "--utc"}, "UTC0", "models.utc.txt"},
        {{"tools"}, kEastern, "tools.eastern.txt"},
        {{"sessions", "--utc"}, "UTC0", "sessions.utc.txt"},
        {{"sessions"}, kEastern, "sessions.eastern.txt"},
        // Filters: the days are the local days; --source keeps only those tools.
        {{"daily", "--since", "2025-02-28", "--until", "2025-03-02"}, kEastern, "daily.eastern.filtered.txt"},
        {{"tools", "--utc", "--source", "amp,hermes"}, "UTC0", "tools.utc.amp-hermes.txt"},
        {{"--json", "--utc"}, "UTC0", "daily.utc.json"},
        {{"sessions", "--json", "--since", "2025-03-01"}, kEastern, "sessions.eastern.since.json"},
    };
    // SCOPED_TRACE adds the expected file's name to every failure inside the loop.
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.expected);
        const auto result = report(c.args, stream(), {{"TZ", c.tz}});
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.err, "");
        // compare_with_expected gives an empty string on a match, so a mismatch shows its text in
        // the failure.
        EXPECT_EQ(compare_with_expected(result.out, fs::path("expected") / c.expected), "");
    }
}

// Weeks from Monday, named by ISO 8601: the days around New Year 2025 (a
// Sunday, the Monday that starts 2025-W01, the next Monday) fall in other weeks
// in UTC than in Eastern time, in every output form.
TEST(UsageReport, WeeklyViewAcrossTheYearEnd) {
    // The SVG goes to a temporary directory that lasts until the test ends, so it is still there
    // for the check after the loop.
    e2e::TempDir dir;
    const fs::path svg = dir.path() / "weekly.svg";
    const Golden cases[] = {
        {{"weekly", "--utc", "--svg", svg.string()}, "UTC0", "weekly.utc.txt"},
        {{"weekly", "--json"}, kEastern, "weekly.eastern.json"},
    };
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.expected);
        const auto result = report(c.args, e2e::fixture_path("year_end.jsonl"), {{"TZ", c.tz}});
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(compare_with_expected(result.out, fs::path("expected") / c.expected), "");
    }
    // Only the UTC case writes a chart, through --svg.
    EXPECT_EQ(compare_with_expected(e2e::read_text(svg), fs::path("expected") / "weekly.utc.svg"), "");
}

TEST(UsageReport, ChartIsValidXmlAndRendersToAnImage) {
    e2e::TempDir dir;
    // The expected file's name is also the name the chart is written under.
    const struct {
        std::vector<std::string> args;
        const char* tz;
        const char* expected;
    } cases[] = {{{"--utc"}, "UTC0", "daily.utc.svg"}, {{"monthly"}, kEastern, "monthly.eastern.svg"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const fs::path svg = dir.path() / c.expected;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--svg", svg.string()});
        const auto result = report(args, stream(), {{"TZ", c.tz}});
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(compare_with_expected(e2e::read_text(svg), fs::path("expected") / c.expected), "");

        // python3 exits nonzero when ElementTree raises on a malformed file.
        const std::string parse =
            "python3 -c 'import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])' " + svg.string();
        EXPECT_EQ(std::system(parse.c_str()), 0) << "the chart is not well-formed XML";
        // Both cases render to the same PNG path, each overwriting the last.
        const fs::path png = dir.path() / "chart.png";
        const std::string render = "rsvg-convert -o " + png.string() + " " + svg.string();
        ASSERT_EQ(std::system(render.c_str()), 0) << "rsvg-convert (librsvg2-bin) could not render the chart";
        const std::string image = e2e::read_text(png);
        // Over 1000 bytes rules out an empty image; a PNG file's signature holds the letters PNG
        // at bytes 1 to 3.
        ASSERT_GT(image.size(), 1000u);
        EXPECT_EQ(image.substr(1, 3), "PNG");
    }
}

// Each refused input is written to a file and given to the report with no arguments; it must print
// nothing on standard output and exactly one line on standard error.
TEST(UsageReport, InputThatIsNotTheReadersOutputGivesOneLineAndStatusOne) {
    const auto cases = vela_report::testing::refused_inputs();
    e2e::TempDir dir;
    for (const auto& c : cases) {
        // Only the first 400 characters are traced, since some inputs run to megabytes.
        SCOPED_TRACE(c.input.substr(0, 400));
        const fs::path input = dir.path() / "input.jsonl";
        e2e::write_text(input, c.input);
        const auto result = report({}, input);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "vela_usage_report: not the output of vela_agent_reader: " + c.error + "\n");
    }
}

// Argument errors end with " (see --help)", which refused input and write errors do not.
TEST(UsageReport, BadArgumentsGiveOneLineAndStatusOne) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"yearly"}, "unknown view \"yearly\""},
        {{"watch", "--interval", "1"}, "--interval takes whole seconds from 2 to 86400, not \"1\""},
        {{"watch", "--interval", "10s"}, "--interval takes whole seconds from 2 to 86400, not \"10s\""},
        {{"watch", "--json"}, "watch takes no --json"},
        {{"watch", "daily"}, "watch takes no view"},
        {{"--interval", "5"}, "unexpected argument \"--interval\""},
        {{"daily", "models"}, "unexpected argument \"models\""},
        {{"--since", "2025-02-30"}, "--since takes a date as YYYY-MM-DD, not \"2025-02-30\""},
        {{"--until"}, "--until needs a value"},
        {{"--source", "amp,"}, "--source takes source names separated by commas"},
        {{"--color"}, "unexpected argument \"--color\""},
        {{"html", "--json"}, "html takes no --json or --svg"},
        {{"html", "models"}, "unexpected argument \"models\""},
        {{"html", "--out"}, "--out needs a value"},
        {{"daily", "--out", "page.html"}, "unexpected argument \"--out\""},
    };
    for (const auto& c : cases) {
        // The fixture stream is valid input, so only the arguments can cause the failure.
        const auto result = report(c.args, stream());
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, std::string("vela_usage_report: ") + c.error + " (see --help)\n");
    }
}

// Paths under a directory that does not exist cannot be opened, so writing the chart or page fails
// with status 1.
TEST(UsageReport, ChartOrPageThatCannotBeWrittenIsAnError) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--svg", "/nonexistent-dir/chart.svg"}, "cannot write the chart to /nonexistent-dir/chart.svg"},
        {{"html", "--out", "/nonexistent-dir/page.html"}, "cannot write the page to /nonexistent-dir/page.html"},
    };
    for (const auto& c : cases) {
        const auto result = report(c.args, stream(), {{"TZ", "UTC0"}});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.err, std::string("vela_usage_report: ") + c.error + "\n");
    }
}

// The page's content is checked in a browser (page_browser_test.cpp); here,
// that it is written where asked, the same to a file and standard output, and
// that it needs nothing from elsewhere.
TEST(UsageReport, PageGoesToTheFileOrStandardOutputAndIsWhole) {
    e2e::TempDir dir;
    const fs::path file = dir.path() / "page.html";
    // When the page goes to a file, standard output stays empty.
    const auto to_file = report({"html", "--utc", "--until", "2025-03-05", "--out", file.string()}, stream());
    ASSERT_EQ(to_file.exit_code, 0) << to_file.err;
    EXPECT_EQ(to_file.out, "");
    // --out - sends the page to standard output, where it must match the file byte for byte.
    const auto to_stdout = report({"html", "--utc", "--until", "2025-03-05", "--out", "-"}, stream());
    EXPECT_EQ(to_stdout.exit_code, 0) << to_stdout.err;
    const std::string page = e2e::read_text(file);
    EXPECT_EQ(to_stdout.out, page);
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n"));
    EXPECT_TRUE(page.ends_with("</html>\n"));
    // Each of these would make the page load something from elsewhere.
    for (const char* elsewhere : {"http:", "https:", "src=", "@import", "url("}) {
        EXPECT_EQ(page.find(elsewhere), std::string::npos) << elsewhere;
    }
    // The fixture comes from one machine, so the page has no element with id machines.
    EXPECT_EQ(page.find("id=\"machines\""), std::string::npos) << "one machine, no machines table";
}

// Without piped input the report runs the reader: the one beside it, else the
// first on PATH, with --source passed on.
class RunsTheReader : public ::testing::Test {
protected:
    // Each test gets a fresh home directory under dir_, passed as HOME, so every run starts with
    // an empty home.
    RunsTheReader() { fs::create_directory(dir_.path() / "home"); }

    // No stdin_path is given, so the report has no piped input and runs the reader; PATH is set
    // per test to steer where the reader is looked for.
    e2e::RunOutput run(const std::string& program, const std::string& path, std::vector<std::string> args) {
        return e2e::run_reader({.args = std::move(args),
                                .env = {{"HOME", (dir_.path() / "home").string()}, {"PATH", path}, {"TZ", "UTC0"}},
                                .program = program});
    }

    e2e::TempDir dir_;
};

// PATH holds only the reader's build directory; with an empty home the reader finds no usage for
// qwen or amp.
TEST_F(RunsTheReader, FoundOnPath) {
    const auto result =
        run(VELA_REPORT_BINARY, fs::path(VELA_READER_BINARY).parent_path().string(), {"tools", "--source", "qwen,amp"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "Usage by tool (local time)\n\nNo usage events.\n");
}

// Both programs are copied into one directory and PATH points nowhere, so only the copy beside the
// report can be found.
TEST_F(RunsTheReader, FoundBesideTheReportAndGivenTheSources) {
    const fs::path bin = dir_.path() / "bin";
    fs::create_directory(bin);
    fs::copy_file(VELA_REPORT_BINARY, bin / "vela_usage_report");
    fs::copy_file(VELA_READER_BINARY, bin / "vela_agent_reader");
    const auto listed = run((bin / "vela_usage_report").string(), "/nonexistent", {"--json", "--source", "amp"});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    // The amp source appears with status empty and zero events, which shows that --source amp
    // reached the reader.
    EXPECT_NE(listed.out.find(R"("sources":[{"events":0,"skipped":0,"status":"empty","tool":"amp"}])"),
              std::string::npos)
        << listed.out;
    // A name the reader refuses makes it fail, which the report says.
    const auto refused = run((bin / "vela_usage_report").string(), "/nonexistent", {"--source", "nosuch"});
    EXPECT_EQ(refused.exit_code, 1);
    // The first line is the reader's own standard error passed through; the second is the
    // report's.
    EXPECT_EQ(refused.err, "reader_failed\nvela_usage_report: vela_agent_reader failed (exit status 1)\n");
}

// As the README runs it: from the build tree, and from bin/ after cmake --install.
TEST_F(RunsTheReader, FoundInTheBuildTreeAndAfterInstall) {
    // VELA_BUILD_DIR is a string literal joined to the command at compile time; cmake's output is
    // discarded.
    const fs::path prefix = dir_.path() / "prefix";
    const std::string install = "cmake --install " VELA_BUILD_DIR " --prefix " + prefix.string() + " > /dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0);
    for (const fs::path& program : {fs::path(VELA_REPORT_BINARY), prefix / "bin" / "vela_usage_report"}) {
        SCOPED_TRACE(program);
        // The binary from the build tree and the installed copy must each find a reader and report
        // no events for amp.
        const auto result = run(program.string(), "/nonexistent", {"tools", "--no-ledger", "--source", "amp"});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out, "Usage by tool (local time)\n\nNo usage events.\n");
    }
}

// A stand-in for the reader beside the report: it notes its arguments in
// $HOME/arguments and prints one event line, then the closing line; with
// $HOME/die present, it prints another event and is killed before closing.
TEST_F(RunsTheReader, ForTheWholeHistoryAndAReaderKilledMidwayRecordsNothing) {
    // Only the report is copied; the script written below takes the reader's place beside it.
    const fs::path bin = dir_.path() / "bin";
    fs::create_directory(bin);
    fs::copy_file(VELA_REPORT_BINARY, bin / "vela_usage_report");
    const std::string event =
        R"({"at":"2025-03-01T02:30:00Z","cacheRead":0,"cacheWrite":0,"id":"ID","input":7,"model":"m","output":0,)"
        R"("pricing":null,"reasoning":0,"session":"s","tool":"amp","type":"event"})";
    // Replaces the ID placeholder, giving event lines with the ids kept and lost.
    auto with_id = [&](const char* id) {
        std::string line = event;
        return line.replace(line.find("ID"), 2, id);
    };
    e2e::write_text(bin / "vela_agent_reader",
                    "#!/bin/sh\n"
                    "echo \"$@\" >> \"$HOME/arguments\"\n"
                    "echo '" +
                        with_id("kept") +
                        "'\n"
                        "if [ -e \"$HOME/die\" ]; then echo '" +
                        with_id("lost") +
                        "'; kill -9 $$; fi\n"
                        "echo '{\"sources\":[{\"events\":1,\"skipped\":0,\"status\":\"ok\",\"tool\":\"amp\"}],"
                        "\"truncated\":false,\"type\":\"status\"}'\n");
    // owner_all gives the owner execute permission, so the script can be run.
    fs::permissions(bin / "vela_agent_reader", fs::perms::owner_all);
    const fs::path arguments = dir_.path() / "home" / "arguments";
    const struct {
        std::vector<std::string> args;
        const char* reader_args;
        std::uint64_t events;  // in the ledger afterwards
    } cases[] = {
        {{"tools", "--json"}, "--no-limit --source all", 1},
        {{"tools", "--json", "--source", "amp,qwen"}, "--no-limit --source amp,qwen", 1},
        {{"tools", "--json", "--source", "all"}, "--no-limit --source all", 1},
    };
    // The arguments file is removed first so it holds only this run's line; the report always
    // passes --no-limit, and passes --source all when no sources are given.
    for (const auto& c : cases) {
        fs::remove(arguments);
        const auto result = run((bin / "vela_usage_report").string(), "/nonexistent", c.args);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(e2e::read_text(arguments), std::string(c.reader_args) + "\n");
        EXPECT_NE(result.out.find(R"("events":1,)"), std::string::npos) << result.out;
    }

    // With the die file present, the script prints the lost event and kills itself with signal 9
    // before the closing line.
    e2e::write_text(dir_.path() / "home" / "die", "");
    const auto killed = run((bin / "vela_usage_report").string(), "/nonexistent", {"tools", "--json"});
    EXPECT_EQ(killed.exit_code, 1);
    EXPECT_EQ(killed.out, "");
    // The report exits 1 with nothing on standard output and names the signal.
    EXPECT_EQ(killed.err, "vela_usage_report: vela_agent_reader was killed by signal 9\n");
    // Removing the file lets the next run's reader finish normally.
    fs::remove(dir_.path() / "home" / "die");
    // One event still: the one that was kept before, not the one the killed reader printed.
    const auto after = run((bin / "vela_usage_report").string(), "/nonexistent", {"sessions", "--json"});
    EXPECT_NE(after.out.find(R"("events":1,)"), std::string::npos) << after.out;
}

// With no reader beside the report and PATH pointing nowhere, the report cannot start one and says
// where it looked.
TEST_F(RunsTheReader, MissingReaderIsAnError) {
    const fs::path bin = dir_.path() / "bin";
    fs::create_directory(bin);
    fs::copy_file(VELA_REPORT_BINARY, bin / "vela_usage_report");
    const auto result = run((bin / "vela_usage_report").string(), "/nonexistent", {});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              "vela_usage_report: cannot run vela_agent_reader: not found beside vela_usage_report or on PATH\n");
}

}  // namespace

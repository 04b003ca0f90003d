/*
 * Checks the built reader's command line. Each test runs the reader with HOME set to a fresh empty
 * temporary directory, then checks its exit code, standard error and standard output. A rejected
 * argument list must give exit code 1, exactly "reader_failed" on standard error and nothing at
 * all on standard output. Accepted options must give exit code 0 and no error text.
 */
#include <gtest/gtest.h>

#include "harness.hpp"

namespace {

using e2e::run_reader;
using e2e::RunOptions;

// The label becomes the generated test's name through the lambda below, so it may hold only
// letters, digits and underscores.
struct BadArgsCase {
    const char* label;
    std::vector<std::string> args;
};

class BadArguments : public ::testing::TestWithParam<BadArgsCase> {};

// The home is empty, so a non-empty standard output could only be the closing status line.
// Requiring it to be empty shows that bad arguments stop the run before anything is written.
TEST_P(BadArguments, FailWithReaderFailedAndNoOutput) {
    e2e::TempDir home;
    const auto result = run_reader({GetParam().args, {{"HOME", home.path().string()}}});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "reader_failed\n");
    EXPECT_EQ(result.out, "");
}

// Together with AcceptedMaxEventsForms, these cases set --max-events to the range 1 to 100000.
// "--no-limit" is rejected with "--max-events" in either order, and "all" is accepted only on its
// own.
INSTANTIATE_TEST_SUITE_P(
    Cli, BadArguments,
    ::testing::Values(
        BadArgsCase{"source_last", {"--source"}}, BadArgsCase{"source_empty", {"--source", ""}},
        BadArgsCase{"source_trailing_comma", {"--source", "amp,"}},
        BadArgsCase{"source_other_case", {"--source", "Amp"}}, BadArgsCase{"source_spaces", {"--source", "amp, kimi"}},
        BadArgsCase{"max_zero", {"--max-events", "0"}}, BadArgsCase{"max_too_large", {"--max-events", "100001"}},
        BadArgsCase{"max_negative", {"--max-events", "-5"}}, BadArgsCase{"max_empty", {"--max-events", ""}},
        BadArgsCase{"max_lone_plus", {"--max-events", "+"}}, BadArgsCase{"max_space", {"--max-events", " 7"}},
        BadArgsCase{"max_beyond_64_bits", {"--max-events", "99999999999999999999"}},
        BadArgsCase{"max_last", {"--max-events"}}, BadArgsCase{"equals_form", {"--source=amp"}},
        BadArgsCase{"positional", {"amp"}}, BadArgsCase{"help", {"--help"}},
        BadArgsCase{"no_limit_with_max", {"--no-limit", "--max-events", "5"}},
        BadArgsCase{"max_with_no_limit", {"--max-events", "100000", "--no-limit"}},
        BadArgsCase{"all_in_a_list", {"--source", "amp,all"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Cli, NoArgumentsAndEmptyHomeReportsAllSourcesInDefaultOrder) {
    e2e::TempDir home;
    const auto result = run_reader({{}, {{"HOME", home.path().string()}}});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(e2e::compare_with_expected(result.out, "cli/empty_home.expected.jsonl"), "");
}

TEST(Cli, AcceptedMaxEventsForms) {
    e2e::TempDir home;
    // A leading plus or leading zeros are accepted, while a lone "+" or a leading space is
    // rejected. The values 1 and 100000 are the two ends of the range.
    for (const char* value : {"+7", "0007", "1", "100000"}) {
        const auto result = run_reader({{"--source", "amp", "--max-events", value}, {{"HOME", home.path().string()}}});
        EXPECT_EQ(result.exit_code, 0) << value;
        EXPECT_EQ(result.err, "") << value;
    }
}

TEST(Cli, LaterSourceOptionReplacesEarlierAndRepeatsAreKept) {
    e2e::TempDir home;
    // "pi" is dropped because the later --source replaces it, but "zcode,zcode" keeps both
    // entries, so zcode appears twice.
    const auto result = run_reader({{"--source", "pi", "--source", "zcode,zcode"}, {{"HOME", home.path().string()}}});
    EXPECT_EQ(result.exit_code, 0);
    const auto first_tool = result.out.find("\"tool\":\"zcode\"");
    ASSERT_NE(first_tool, std::string::npos);
    EXPECT_NE(result.out.find("\"tool\":\"zcode\"", first_tool + 1), std::string::npos);
    EXPECT_EQ(result.out.find("\"tool\":\"pi\""), std::string::npos);
}

TEST(Cli, ClosedStandardOutputFailsTheRun) {
    e2e::TempDir home;
    // The third field asks for the reader to run with standard output closed. The failed write
    // must then give exit code 1 and the same error text as bad arguments.
    RunOptions options{{}, {{"HOME", home.path().string()}}, true};
    const auto result = run_reader(options);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "reader_failed\n");
}

}  // namespace

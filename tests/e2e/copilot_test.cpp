// The "copilot" source end to end: the built reader on fixture homes.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "fixture_files.hpp"
#include "harness.hpp"
#include "log_source_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::compare_with_expected;

std::string chat_span(const std::string& trace, const std::string& extra = "") {
    return R"({"type":"span","traceId":")" + trace +
           R"(","spanId":"s","name":"chat","endTime":[1748775000,0],"attributes":{"gen_ai.operation.name":"chat","gen_ai.response.model":"gpt-5","gen_ai.conversation.id":"sess-made","gen_ai.usage.input_tokens":10,"gen_ai.usage.output_tokens":1})" +
           extra + "}";
}

// "<model> <input>" of every event line, in output order.
std::vector<std::string> model_inputs(const std::string& out) {
    static const std::regex kCounts(R"re("input":(\d+),"model":"([^"]*)")re");
    std::vector<std::string> events;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), kCounts); it != std::sregex_iterator(); ++it) {
        events.push_back((*it)[2].str() + " " + (*it)[1].str());
    }
    return events;
}

class CopilotSource : public e2e::LogSourceTest {
protected:
    CopilotSource() : e2e::LogSourceTest("copilot"), home_(dir_.path() / "home"), base_(home_ / ".copilot") {}

    // The committed fixture home plus the files that must not be committed.
    void prepare_home() {
        e2e::copy_fixture("copilot/home", home_);
        const fs::path otel = base_ / "otel";
        // Invalid UTF-8 costs its line only; truncated and empty files nothing more.
        e2e::write_fixture_file(otel / "made/bad-utf8.jsonl", chat_span("tu-1", R"(,"note":"caf\xC3")") + "\n" +
                                                                  chat_span("tu-2") + "\n" +
                                                                  chat_span("tu-3").substr(0, 40));
        e2e::write_fixture_file(otel / "made/empty.jsonl", "");
        e2e::write_fixture_file(otel / "made/huge.jsonl",
                                chat_span("tu-4", R"(,"note":")" + std::string(16 << 20, 'x') + "\"") + "\n" +
                                    R"({"attributes":{},"deep":)" + std::string(100000, '[') +
                                    std::string(100000, ']') + "}\n");
        fs::create_directories(otel / "made/dir.jsonl");
        e2e::set_fixture_mtime(otel / "made/dir.jsonl");
        // Session directories: a link to one is not read, nor is a plain file, nor a directory without events.
        const fs::path state = base_ / "session-state";
        e2e::write_fixture_file(
            dir_.path() / "elsewhere/events.jsonl",
            R"({"type":"session.shutdown","id":"x","timestamp":"2025-06-01T12:00:00Z","data":{"modelMetrics":{"gpt-5":{"usage":{"inputTokens":5}}}}})"
            "\n");
        fs::create_directory_symlink(dir_.path() / "elsewhere", state / "linked");
        e2e::write_fixture_file(state / "not-a-dir", "");
        fs::create_directories(state / "no-events");
        e2e::set_fixture_mtime(state / "no-events");
    }

    fs::path home_;
    fs::path base_;
};

TEST_F(CopilotSource, FixtureHomeGivesTheExpectedEvents) {
    prepare_home();
    e2e::expect_read_only_run(dir_.path(), options({{"HOME", home_.string()}}), "copilot/home.expected.jsonl");
}

TEST_F(CopilotSource, UnreadableFileCostsOnlyItsOwnEntries) {
    prepare_home();
    const fs::path locked = base_ / "otel/locked.jsonl";
    e2e::write_fixture_file(locked, chat_span("locked") + "\n");
    e2e::make_unreadable(locked);
    const auto result = run({{"HOME", home_.string()}});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(compare_with_expected(result.out, "copilot/home.expected.jsonl"), "");
}

TEST_F(CopilotSource, HomeVariableAndExporterFile) {
    e2e::copy_fixture("copilot/home", home_);
    e2e::copy_fixture("copilot/exporter", dir_.path() / "exporter");
    const std::string exporter = (dir_.path() / "exporter/copilot-otel.jsonl").string();
    // COPILOT_HOME replaces ~/.copilot; the exporter file is read besides.
    const auto result = run({{"HOME", dir_.path().string()},
                             {"COPILOT_HOME", " " + base_.string() + " "},
                             {"COPILOT_OTEL_FILE_EXPORTER_PATH", " " + exporter + " "}});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(compare_with_expected(result.out, "copilot/with_exporter.expected.jsonl"), "");

    // A blank COPILOT_HOME falls back to the home directory; an exporter file
    // already listed is read once; one that does not exist is ignored.
    const std::string listed = (base_ / "otel/copilot-otel-2025-06-02.jsonl").string();
    for (const std::string& exporter_value : {listed, (dir_.path() / "missing.jsonl").string(), std::string("  ")}) {
        const auto fallback = run(
            {{"HOME", home_.string()}, {"COPILOT_HOME", "  "}, {"COPILOT_OTEL_FILE_EXPORTER_PATH", exporter_value}});
        EXPECT_EQ(compare_with_expected(fallback.out, "copilot/committed.expected.jsonl"), "") << exporter_value;
    }
}

// Resumed sessions, one directory each below tests/fixtures/copilot/resumed. A
// release up to 1.0.65 starts the counters again at a resume, so the block of
// such a segment holds only that segment; from 1.0.66 (a resume with
// "sessionLimits") the counters carry on from the last block.
TEST_F(CopilotSource, ResumedSessionsCountEverySegmentOnce) {
    struct Case {
        const char* session;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        // No resume: cumulative blocks 1000, 3000.
        {"plain", {"gpt-5 1000", "gpt-5 2000"}},
        // Segments of 1000, 2000 and 500, each block its own.
        {"legacy", {"gpt-5 1000", "gpt-5 2000", "gpt-5 500"}},
        // The same segments carried on: blocks 1000, 3000, 3500.
        {"carried-on", {"gpt-5 1000", "gpt-5 2000", "gpt-5 500"}},
        // Two legacy segments, then two carried on from the last block: 1000, 2000, 6000, 14000.
        {"mixed", {"gpt-5 1000", "gpt-5 2000", "gpt-5 4000", "gpt-5 8000"}},
        // An empty legacy segment (all zeros) gives nothing; the segment carried on from it counts from 0.
        {"legacy-empty", {"gpt-5 1000", "gpt-5 300"}},
        // An empty segment carried on repeats the last block: nothing.
        {"carried-on-empty", {"gpt-5 1000", "gpt-5 500"}},
        // {100, 10}, then a legacy {200} without gpt-5-mini, carried on to {500, 40}.
        {"two-models", {"gpt-5 100", "gpt-5-mini 10", "gpt-5 200", "gpt-5 300", "gpt-5-mini 40"}},
    };
    for (const Case& c : cases) {
        const fs::path base = dir_.path() / c.session;
        e2e::copy_fixture(fs::path("copilot/resumed/.copilot/session-state") / c.session,
                          base / "session-state" / c.session);
        const auto result = run({{"HOME", dir_.path().string()}, {"COPILOT_HOME", base.string()}});
        EXPECT_EQ(result.exit_code, 0) << c.session;
        EXPECT_EQ(model_inputs(result.out), c.events) << c.session;
    }
}

TEST_F(CopilotSource, ResumedSessionsGiveTheExpectedEvents) {
    e2e::copy_fixture("copilot/resumed", home_);
    expect_home_output(home_, "copilot/resumed.expected.jsonl");
}

TEST_F(CopilotSource, NoHomeDirectoryIsNotAnError) { EXPECT_EQ(run({}).out, closing_line("empty")); }

}  // namespace

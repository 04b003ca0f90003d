// A home that holds more than the host's output limits: without --no-limit the
// run stops at them, with it every event is written, in the same order and
// with the same ids; the report, which runs the reader so, records them all.

#include <gtest/gtest.h>
#include <simdjson.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "harness.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kQwenEvents = 70000;
constexpr int kKimiEvents = 50000;
constexpr int kEventsPerFile = 1000;

// Qwen chat files and Kimi wire files, kEventsPerFile calls each; every call
// is its own event (Kimi's message ids are unique across sessions, since a
// fork's copies share them), a minute after the last.
void write_home(const fs::path& home) {
    for (int file = 0; file < kQwenEvents / kEventsPerFile; ++file) {
        std::string text;
        for (int i = 0; i < kEventsPerFile; ++i) {
            const int minute = file * kEventsPerFile + i;
            char line[320];
            std::snprintf(line, sizeof line,
                          R"({"type":"assistant","timestamp":"2025-%02d-%02dT%02d:%02d:00.000Z","sessionId":"q%d",)"
                          R"("model":"qwen3-coder-plus","usageMetadata":{"promptTokenCount":%d,)"
                          R"("candidatesTokenCount":%d,"cachedContentTokenCount":100,"totalTokenCount":%d}})"
                          "\n",
                          1 + minute / 40320, 1 + minute / 1440 % 28, minute / 60 % 24, minute % 60, file, 1000 + i,
                          10 + i % 90, 1100 + i + 10 + i % 90);
            text += line;
        }
        e2e::write_text(home / ".qwen/projects/p/chats" / ("s-" + std::to_string(file) + ".jsonl"), text);
    }
    for (int file = 0; file < kKimiEvents / kEventsPerFile; ++file) {
        std::string text;
        for (int i = 0; i < kEventsPerFile; ++i) {
            char line[256];
            std::snprintf(line, sizeof line,
                          R"({"timestamp":%lld,"message":{"type":"StatusUpdate","payload":{"message_id":"m-%d-%d",)"
                          R"("token_usage":{"input_other":%d,"output":%d,"total":%d}}}})"
                          "\n",
                          1735790000LL + file * 100000LL + i * 60, file, i, 200 + i, 20 + i % 7, 220 + i + i % 7);
            text += line;
        }
        e2e::write_text(home / ".kimi/sessions/ws" / ("s" + std::to_string(file)) / "wire.jsonl", text);
    }
}

std::vector<std::string> lines_of(const std::string& out) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < out.size();) {
        const std::size_t end = out.find('\n', start);
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST(WholeHistory, NoLimitWritesWhatTheLimitsLeaveOutInTheSameOrder) {
    e2e::TempDir home;
    write_home(home.path());
    const std::map<std::string, std::string> env{{"HOME", home.path().string()}};

    const auto limited = e2e::run_reader({{"--source", "qwen,kimi"}, env});
    ASSERT_EQ(limited.exit_code, 0);
    const auto whole = e2e::run_reader({{"--source", "qwen,kimi", "--no-limit"}, env});
    ASSERT_EQ(whole.exit_code, 0);
    EXPECT_EQ(whole.err, "");

    const std::vector<std::string> cut = lines_of(limited.out);
    const std::vector<std::string> all = lines_of(whole.out);
    ASSERT_EQ(all.size(), std::size_t{kQwenEvents + kKimiEvents + 1});
    EXPECT_EQ(all.back(),
              R"({"sources":[{"events":70000,"skipped":0,"status":"ok","tool":"qwen"},)"
              R"({"events":50000,"skipped":0,"status":"ok","tool":"kimi"}],"truncated":false,"type":"status"})");

    // The limited run stops at 30 MiB of event lines, inside the Qwen events,
    // and writes exactly the first lines of the whole run.
    ASSERT_GT(cut.size(), 1u);
    const std::size_t written = cut.size() - 1;
    ASSERT_LT(written, std::size_t{kQwenEvents});
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < written; ++i) {
        ASSERT_EQ(cut[i], all[i]) << "line " << i;
        bytes += cut[i].size() + 1;
    }
    EXPECT_GE(bytes, 30u << 20);
    EXPECT_EQ(cut.back(), R"({"sources":[{"events":)" + std::to_string(written) + R"(,"skipped":)" +
                              std::to_string(kQwenEvents - written) +
                              R"(,"status":"partial","tool":"qwen"},{"events":0,"skipped":50000,)"
                              R"("status":"partial","tool":"kimi"}],"truncated":true,"type":"status"})");

    // The report runs the reader for every source with no limit and records
    // every event: its ledger's totals are the sums of the lines.
    struct Sums {
        std::uint64_t events = 0, input = 0, output = 0, cache_read = 0, cost = 0;
        bool operator==(const Sums&) const = default;
    } printed;
    simdjson::dom::parser parser;
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        const simdjson::dom::element line = parser.parse(all[i]);
        ++printed.events;
        printed.input += std::uint64_t(line["input"]);
        printed.output += std::uint64_t(line["output"]);
        printed.cache_read += std::uint64_t(line["cacheRead"]);
        printed.cost += std::uint64_t(line["pricing"]["costMicros"]);
    }
    e2e::TempDir ledger;
    auto report_env = env;
    report_env["PATH"] = "/usr/bin:/bin";
    const auto report =
        e2e::run_reader({.args = {"tools", "--json", "--utc", "--ledger", (ledger.path() / "l.db").string()},
                         .env = report_env,
                         .program = VELA_REPORT_BINARY});
    ASSERT_EQ(report.exit_code, 0) << report.err;
    const simdjson::dom::element shown = parser.parse(report.out);
    EXPECT_FALSE(bool(shown["truncated"]));
    const simdjson::dom::element totals = shown["totals"];
    const Sums recorded{std::uint64_t(totals["events"]), std::uint64_t(totals["input"]),
                        std::uint64_t(totals["output"]), std::uint64_t(totals["cacheRead"]),
                        std::uint64_t(totals["costMicros"])};
    EXPECT_EQ(printed.events, std::uint64_t{kQwenEvents + kKimiEvents});
    EXPECT_TRUE(recorded == printed) << report.out.substr(0, 2000);
}

}  // namespace

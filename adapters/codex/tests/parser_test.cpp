// Reading one rollout file: which token_count lines are calls, the model and
// time of each, and the thread and its links.

#include "meterly_adapter_codex/parser.hpp"

#include <gtest/gtest.h>
#include <zstd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace {

using meterly_adapter_codex::parser::Rollout;
using meterly_adapter_codex::parser::RolloutReader;
using meterly_adapter_codex::parser::thread_from_file_name;
using meterly_adapter_common::Compression;

// A token_count line at second `second` of 2026-01-01 with totals (input,
// output) and the last call's (input, cached, output).
std::string token_count(int second, int total_in, int total_out, int in, int cached, int out) {
    // Seconds below 10 get a leading zero so the time reads as two digits. Every line falls half a
    // second into its second, so token_count(1, ...) is seen 1500 ms after kJan1.
    return R"({"timestamp":"2026-01-01T00:00:)" + std::string(second < 10 ? "0" : "") + std::to_string(second) +
           R"(.500Z","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":)" +
           std::to_string(total_in) + R"(,"output_tokens":)" + std::to_string(total_out) +
           R"(},"last_token_usage":{"input_tokens":)" + std::to_string(in) + R"(,"cached_input_tokens":)" +
           std::to_string(cached) + R"(,"output_tokens":)" + std::to_string(out) + R"(}},"rate_limits":null}})";
}

constexpr const char* kMeta =
    R"({"timestamp":"2026-01-01T00:00:00Z","type":"session_meta","payload":{"id":"t-1","timestamp":"2026-01-01T00:00:00.250Z","source":"cli"}})";
// Sets the model that every later call carries until the next turn_context.
constexpr const char* kTurn =
    R"({"timestamp":"2026-01-01T00:00:00Z","type":"turn_context","payload":{"model":"gpt-5.5"}})";

// (time in ms after 2026-01-01, model, last input, last output) of each call.
struct Seen {
    long long ms;
    std::string model;
    unsigned long long input;
    unsigned long long output;
    bool operator==(const Seen&) const = default;
};
// gtest prints a failing Seen with this: time, model and input/output.
void PrintTo(const Seen& s, std::ostream* os) { *os << s.ms << " " << s.model << " " << s.input << "/" << s.output; }

// The millisecond origin that Seen.ms counts from; calls_of subtracts it from each call's time.
constexpr long long kJan1 = 1767225600000;

std::vector<Seen> calls_of(const Rollout& rollout) {
    std::vector<Seen> out;
    // Keeps only the time, model and last-call input and output, so cached and other counts are
    // not compared.
    for (const auto& c : rollout.calls) out.push_back({c.at - kJan1, c.model, c.last.input, c.last.output});
    return out;
}

TEST(CodexRollout, WhichTokenCountsAreCalls) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<Seen> calls;
    };
    // Totals 100/10, last call 100 in, 40 cached and 10 out, seen at 1500 ms; several cases use it
    // as their first call.
    const std::string first = token_count(1, 100, 10, 100, 40, 10);
    // The cases expect a call only where the totals change. In the rate-limit case, the repeat of
    // first and token_count(3, 100, 10, ...) keep 100/10 and are skipped; the line at 4 is a call
    // at 4500 ms, and its repeat at 5 is skipped. In the compaction case, the all-zero last usage
    // at 2 is no call, but its 300/10 become the previous totals, so the line at 3 is skipped too.
    // In the malformed case, only the line at 3 survives.
    const Case cases[] = {
        {"info null is no call",
         {kMeta, kTurn,
          R"({"timestamp":"2026-01-01T00:00:01Z","type":"event_msg","payload":{"type":"token_count","info":null}})",
          first},
         {{1500, "gpt-5.5", 100, 10}}},
        {"rate-limit repeats of the totals, before and after a call",
         {kMeta, kTurn, first, first, token_count(3, 100, 10, 7, 0, 7), token_count(4, 150, 15, 50, 0, 5),
          token_count(5, 150, 15, 50, 0, 5)},
         {{1500, "gpt-5.5", 100, 10}, {4500, "gpt-5.5", 50, 5}}},
        {"a compaction estimate is no call, and its totals count as the previous ones",
         {kMeta, kTurn, first, token_count(2, 300, 10, 0, 0, 0), token_count(3, 300, 10, 5, 0, 1),
          token_count(4, 310, 12, 10, 0, 2)},
         {{1500, "gpt-5.5", 100, 10}, {4500, "gpt-5.5", 10, 2}}},
        {"a context-window reset: totals go down and the calls still count",
         {kMeta, kTurn, token_count(1, 900, 90, 100, 0, 10), token_count(2, 20, 2, 20, 0, 2)},
         {{1500, "gpt-5.5", 100, 10}, {2500, "gpt-5.5", 20, 2}}},
        {"the model of the latest turn_context; none before the first",
         {kMeta, first,
          R"({"timestamp":"2026-01-01T00:00:00Z","type":"turn_context","payload":{"model":"gpt-5.3-codex"}})",
          token_count(2, 200, 20, 100, 0, 10),
          R"({"timestamp":"2026-01-01T00:00:00Z","type":"turn_context","payload":{"cwd":"/w"}})",
          token_count(3, 300, 30, 100, 0, 10)},
         {{1500, "", 100, 10}, {2500, "gpt-5.3-codex", 100, 10}, {3500, "", 100, 10}}},
        {"malformed, repeated-key, wrongly typed and half-written lines are skipped",
         {kMeta, kTurn, "{not json", first.substr(0, first.size() - 1) + R"(,"type":"x"})",
          R"({"timestamp":"2026-01-01T00:00:02Z","type":"event_msg","payload":"token_count"})",
          R"({"timestamp":"2026-01-01T00:00:02Z","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":5},"last_token_usage":7}}})",
          token_count(3, 100, 10, 100, 40, 10), token_count(4, 110, 11, 10, 0, 1).substr(0, 60)},
         {{3500, "gpt-5.5", 100, 10}}},
        {"a time that does not read is the file's",
         {kMeta, kTurn,
          R"({"timestamp":"yesterday","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":5},"last_token_usage":{"input_tokens":5}}}})"},
         {{-kJan1 + 1735689600000, "gpt-5.5", 5, 0}}},
    };
    meterly_test::TempDir dir;
    RolloutReader reader;
    for (const Case& c : cases) {
        std::string text;
        for (const auto& line : c.lines) text += line + "\n";
        // Every case writes the same rollout name, so each reads the same thread from it.
        const auto path = dir.write("rollout-2026-01-01T00-00-00-t-1.jsonl", text);
        // Pins the modification time for every case. The unreadable-time case expects this time,
        // 1735689600 s times 1000, less kJan1, with output 0 because its last usage gives only
        // input.
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::from_sys(
                                                   std::chrono::sys_seconds(std::chrono::seconds(1735689600))));
        const auto rollout = reader.read(path);
        // The first case whose file does not read stops the whole test; c.name tells which case it
        // was.
        ASSERT_TRUE(rollout) << c.name;
        EXPECT_EQ(calls_of(*rollout), c.calls) << c.name;
    }
}

TEST(CodexRollout, CountsOfTheNewestShape) {
    // The newest line shape carries extra keys (ordinal, cache_write_input_tokens,
    // reasoning_output_tokens, total_tokens, model_context_window, an object rate_limits). It must
    // still give one call with every count read.
    const std::string line =
        R"({"timestamp":"2026-09-02T21:58:25.960Z","ordinal":12,"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":4058,"cached_input_tokens":1,"cache_write_input_tokens":2,"output_tokens":10,"reasoning_output_tokens":3,"total_tokens":4068},"last_token_usage":{"input_tokens":4058,"cached_input_tokens":1,"cache_write_input_tokens":2,"output_tokens":10,"reasoning_output_tokens":3,"total_tokens":4068},"model_context_window":258400},"rate_limits":{"limit_id":"x"}}})";
    meterly_test::TempDir dir;
    // There is no session_meta or turn_context, so this line alone has to make the call.
    const auto rollout = RolloutReader().read(dir.write("rollout-a.jsonl", line));
    ASSERT_TRUE(rollout);
    ASSERT_EQ(rollout->calls.size(), 1u);
    const auto& last = rollout->calls[0].last;
    EXPECT_EQ((std::vector<unsigned long long>{last.input, last.cached, last.cache_write, last.output, last.reasoning,
                                               last.total}),
              (std::vector<unsigned long long>{4058, 1, 2, 10, 3, 4068}));
    // The line's totals equal its last usage, so the call's total must equal last.
    EXPECT_EQ(rollout->calls[0].total, last);
}

TEST(CodexRollout, ThreadAndLinks) {
    // The first session_meta names the thread and four links; a second session_meta with another
    // id follows it.
    const std::string fork =
        R"({"timestamp":"2026-01-02T00:00:00Z","type":"session_meta","payload":{"id":"fork","timestamp":"2026-01-02T00:00:00Z","forked_from_id":"parent","source":{"subagent":{"thread_spawn":{"parent_thread_id":"spawner","depth":1}}},"history_base":{"thread_id":"base"},"parent_thread_id":"p2"}})"
        "\n"
        R"({"timestamp":"2026-01-02T00:00:00Z","type":"session_meta","payload":{"id":"parent","timestamp":"2026-01-01T00:00:00Z","source":"cli"}})"
        "\n";
    meterly_test::TempDir dir;
    RolloutReader reader;
    const auto rollout = reader.read(dir.write("rollout-2026-01-02T00-00-00-fork.jsonl", fork));
    ASSERT_TRUE(rollout);
    EXPECT_EQ(rollout->thread, "fork");
    // The start is the first session_meta's payload timestamp in ms, not the second's.
    EXPECT_EQ(rollout->started, 1767312000000);
    // The links are expected in this order: forked_from_id, top-level parent_thread_id, the
    // subagent spawner, history_base's thread_id, then the second session_meta's id. "parent"
    // appears twice, so repeats are kept.
    EXPECT_EQ(rollout->links, (std::vector<std::string>{"parent", "p2", "spawner", "base", "parent"}));

    // No session_meta: the thread is the one in the file name.
    const auto bare = reader.read(dir.write("rollout-2026-01-02T00-00-00-019c85f8-4fde.jsonl", "\n"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->thread, "019c85f8-4fde");
    // Without a session_meta there is no start, even though the file name holds a time stamp.
    EXPECT_EQ(bare->started, std::nullopt);
}

TEST(CodexRollout, ThreadFromFileName) {
    // The thread is what follows the time stamp in the name, with .jsonl and .zst removed.
    EXPECT_EQ(thread_from_file_name("rollout-2026-02-23T00-29-29-019c85f8-4fde.jsonl"), "019c85f8-4fde");
    EXPECT_EQ(thread_from_file_name("rollout-2026-02-23T00-29-29-019c85f8-4fde.jsonl.zst"), "019c85f8-4fde");
    // Without a time stamp, the thread is everything after "rollout-".
    EXPECT_EQ(thread_from_file_name("rollout-odd.jsonl"), "odd");
}

TEST(CodexRollout, CompressedFileReadsAsItsText) {
    const std::string text = std::string(kMeta) + "\n" + kTurn + "\n" + token_count(1, 100, 10, 100, 40, 10) + "\n";
    // The buffer is sized by ZSTD_compressBound, then cut to the byte count ZSTD_compress reports
    // at level 3.
    std::string frame(ZSTD_compressBound(text.size()), '\0');
    frame.resize(ZSTD_compress(frame.data(), frame.size(), text.data(), text.size(), 3));
    meterly_test::TempDir dir;
    RolloutReader reader;
    const auto rollout = reader.read({dir.write("rollout-a.jsonl.zst", frame), Compression::zstd});
    ASSERT_TRUE(rollout);
    // Read as zstd, the file gives the same single call as the plain text would.
    EXPECT_EQ(calls_of(*rollout), (std::vector<Seen>{{1500, "gpt-5.5", 100, 10}}));
    // Cut short: the file is unreadable, not read in part.
    EXPECT_FALSE(reader.read({dir.write("rollout-b.jsonl.zst", frame.substr(0, frame.size() - 2)), Compression::zstd}));
}

}  // namespace

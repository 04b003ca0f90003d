/*
 * Tests TranscriptReader on real temporary files. The fixture joins the given lines into t.jsonl,
 * sets the file's times to kMtime, and reads it with one reader kept for the whole test. One test
 * checks, one line at a time, which lines become calls. The other checks the fields a call
 * carries, including the file time used when a line has no timestamp.
 */
#include "meterly_adapter_claude/parser.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace meterly_adapter_claude::parser;

constexpr long long kMtime = 1735689600;  // 2025-01-01T00:00:00Z

// An assistant line of session "s1" at 2026-03-29T04:35:34.505Z; `message`
// is the inside of its message object.
std::string assistant(const std::string& message, const std::string& extra = "") {
    // `extra` is spliced in before "message", which lets a case write a second top-level "type"
    // key.
    return R"({"type":"assistant","timestamp":"2026-03-29T04:35:34.505Z","sessionId":"s1",)" + extra +
           R"("message":{)" + message + "}}";
}

std::string message(const std::string& usage, const std::string& id = "msg_1",
                    const std::string& model = "claude-sonnet-4-5-20250929") {
    // stop_reason is always null here, so calls built from this helper are not stopped.
    return R"("id":")" + id + R"(","model":")" + model + R"(","stop_reason":null,"usage":)" + usage;
}

class ClaudeTranscript : public ::testing::Test {
protected:
    std::vector<CallLine> read(const std::vector<std::string>& lines) {
        std::string text;
        // Every line ends with a newline, so the last line is complete unless a case cuts it
        // short.
        for (const auto& line : lines) text += line + '\n';
        dir_.write("t.jsonl", text);
        // Both access and modification times are set to kMtime, so a line without its own time
        // gets exactly kMtime * 1000.
        struct timespec times[2] = {{kMtime, 0}, {kMtime, 0}};
        ::utimensat(AT_FDCWD, file_.c_str(), times, 0);
        // The same reader_ reads each case's rewritten file, so a case can pass only if nothing
        // carries over between reads.
        auto calls = reader_.read(file_);
        EXPECT_TRUE(calls.has_value());
        // A failed read is already flagged by the expectation; returning no calls also makes the
        // caller's count check fail.
        return calls ? std::move(*calls) : std::vector<CallLine>{};
    }

    meterly_test::TempDir dir_;
    const fs::path file_ = dir_.path() / "t.jsonl";
    TranscriptReader reader_;
};

// Which lines are call lines: each case one line, read alone.
TEST_F(ClaudeTranscript, OnlyAssistantLinesWithUsageAreCalls) {
    // Shared usage with non-zero counts, so only the line's shape decides each case.
    const std::string usage = R"({"input_tokens":3,"output_tokens":5})";
    const struct {
        const char* what;
        std::string line;
        bool call;
    } cases[] = {
        {"a call", assistant(message(usage)), true},
        {"a refusal is billed",
         assistant(R"("id":"msg_1","model":"claude-x","stop_reason":"refusal","usage":)" + usage), true},
        {"a user line", R"({"type":"user","sessionId":"s1","message":{)" + message(usage) + "}}", false},
        {"a progress line repeating a sub-agent's call",
         R"({"type":"progress","sessionId":"s1","data":{"type":"agent_progress","message":{"type":"assistant",)"
         R"("message":{)" +
             message(usage) + "}}}}",
         false},
        {"the agent's own line", assistant(message(usage, "msg_1", "<synthetic>")), false},
        {"no message id", assistant(R"("model":"claude-x","usage":)" + usage), false},
        {"a blank message id", assistant(message(usage, " ")), false},
        {"no usage", assistant(R"("id":"msg_1","model":"claude-x")"), false},
        {"usage not an object", assistant(message("[3,5]")), false},
        {"message not an object", R"({"type":"assistant","sessionId":"s1","message":"hi","usage":)" + usage + "}",
         false},
        {"every count 0",
         assistant(message(R"({"input_tokens":0,"output_tokens":0,"cache_creation_input_tokens":0,)"
                           R"("cache_read_input_tokens":0,"cache_creation":{"ephemeral_5m_input_tokens":0,)"
                           R"("ephemeral_1h_input_tokens":0}})")),
         false},
        {"only a nested cache write",
         assistant(message(R"({"input_tokens":0,"cache_creation":{"ephemeral_1h_input_tokens":2}})")), true},
        {"a repeated key", assistant(message(usage), R"("type":"assistant",)"), false},
        {"a key repeated in the message", assistant(R"("id":"msg_0",)" + message(usage)), false},
        {"half written", assistant(message(usage)).substr(0, 60), false},
        {"not JSON", "assistant usage", false},
    };
    // Each case rewrites t.jsonl to that one line, so the count (1 or 0) reflects that line alone.
    for (const auto& c : cases) EXPECT_EQ(read({c.line}).size(), c.call ? 1u : 0u) << c.what;
}

TEST_F(ClaudeTranscript, CountsTimeSessionAndStopReason) {
    // The second line has no timestamp, a negative output count, and top-level cache writes of 0
    // with nested 5m/1h counts.
    const auto calls = read({
        assistant(message(R"({"input_tokens":3,"output_tokens":9,"cache_creation_input_tokens":700,)"
                          R"("cache_read_input_tokens":4000,"cache_creation":{"ephemeral_5m_input_tokens":500,)"
                          R"("ephemeral_1h_input_tokens":200},"service_tier":"standard"})")),
        // Nested counts only (the top level written as 0): the nested sum.
        R"({"type":"assistant","sessionId":"s2","message":{"id":"msg_2","model":"claude-opus-4-1-20250805",)"
        R"("stop_reason":"end_turn","usage":{"input_tokens":1,"output_tokens":-4,"cache_creation_input_tokens":0,)"
        R"("cache_creation":{"ephemeral_5m_input_tokens":30,"ephemeral_1h_input_tokens":12}}}})",
    });
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].message_id, "msg_1");
    EXPECT_EQ(calls[0].session.view(), "s1");
    EXPECT_EQ(calls[0].model, "claude-sonnet-4-5-20250929");
    EXPECT_EQ(calls[0].timestamp_ms, 1774758934505);
    // A null stop_reason leaves the call not stopped, while "end_turn" on the second line sets
    // stopped.
    EXPECT_FALSE(calls[0].stopped);
    // The top-level cache write of 700 is kept even though the nested counts (500 + 200) differ;
    // the nested one-hour part still sets one_hour_writes.
    EXPECT_EQ(calls[0].counts, (TokenCounts{3, 9, 700, 4000, 0}));
    EXPECT_EQ(calls[0].one_hour_writes, 200u);

    EXPECT_EQ(calls[1].model, "claude-opus-4-1-20250805");
    EXPECT_TRUE(calls[1].stopped);
    EXPECT_EQ(calls[1].timestamp_ms, kMtime * 1000);  // no time of its own: the file's
    // Output -4 reads as 0, and with the top-level cache write at 0 the nested sum 30 + 12 = 42
    // takes its place.
    EXPECT_EQ(calls[1].counts, (TokenCounts{1, 0, 42, 0, 0}));
    EXPECT_EQ(calls[1].one_hour_writes, 12u);
}

}  // namespace

/*
 * Tests the Copilot usage parser: token counts and times read from OpenTelemetry JSONL records,
 * the choice of one entry per model call within a file, and model and session naming. It also
 * covers session-state shutdown snapshots with their chain numbers, and the conversion of an entry
 * into a priced loaded entry. Most tests write JSONL text into a temporary directory and check
 * what a FileReader returns.
 */
#include "meterly_adapter_copilot/parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace {

using namespace meterly_adapter_copilot::parser;
using meterly_core::types::CostOrigin;

class CopilotOtelFile : public ::testing::Test {
protected:
    // Joins the lines with a newline after each, writes them under `name` and parses that file
    // with a fresh FileReader. A failed parse is reported and yields an empty list, so later size
    // checks fail rather than read past the end.
    std::vector<CopilotUsageEntry> read(const std::vector<std::string>& lines, const char* name = "otel/a.jsonl") {
        std::string text;
        for (const auto& line : lines) text += line + "\n";
        auto entries = FileReader().parse_otel_file(dir_.write(name, text));
        EXPECT_TRUE(entries.has_value());
        return entries.value_or(std::vector<CopilotUsageEntry>{});
    }

    meterly_test::TempDir dir_;
};

// A chat span of trace `trace` with the given attributes after the defaults.
std::string chat_span(const std::string& trace, const std::string& attributes, const std::string& extra = "") {
    // The caller's attributes follow the default ones, so a repeated gen_ai.response.model
    // replaces "m", as the model-name test relies on. `extra` adds text after the attributes
    // object, inside the record.
    return R"({"type":"span","traceId":")" + trace +
           R"(","spanId":"sp","name":"chat m","endTime":[1700000000,5000000],"attributes":{"gen_ai.operation.name":"chat","gen_ai.response.model":"m")" +
           attributes + "}" + extra + "}";
}

// A non-empty `context` must end with a comma, since it is spliced right before "body". The fixed
// hrTime gives 1700000001000 ms.
std::string inference_event(const std::string& context, const std::string& attributes) {
    return R"({"hrTime":[1700000001,0],)" + context +
           R"("body":"GenAI inference: m","attributes":{"event.name":"gen_ai.client.inference.operation.details")" +
           attributes + "}}";
}

TEST_F(CopilotOtelFile, CountsReadDigitsAndIntegersAndTakeCacheReadsOutOfTheInput) {
    struct Case {
        const char* attributes;
        std::uint64_t input, output, cache_read, cache_write, remainder;
    };
    // Cache reads come out of input: 100 − 30 = 70, and 100 − 150 stays at 0. Numeric text with
    // blanks or a plus sign counts, while "+", "1 2", 4.0 and a count too large for 64 bits give
    // 0; that leaves cache_write to the cache_creation key. A total above input plus output fills
    // output when output is 0 (500 − 200 = 300), otherwise the remainder (500 − 150 − 50 = 300,
    // taken from total.token_count when total_tokens is 0). Maximal counts pass through unchanged.
    const std::vector<Case> cases = {
        {R"(,"gen_ai.usage.input_tokens":100,"gen_ai.usage.cache_read.input_tokens":30)", 70, 0, 30, 0, 0},
        {R"(,"gen_ai.usage.input_tokens":100,"gen_ai.usage.cache_read.input_tokens":150)", 0, 0, 150, 0, 0},
        {R"(,"gen_ai.usage.input_tokens":" +12 ","gen_ai.usage.output_tokens":"3")", 12, 3, 0, 0, 0},
        {R"(,"gen_ai.usage.input_tokens":"+","gen_ai.usage.output_tokens":"1 2","gen_ai.usage.cache_read.input_tokens":4.0,)"
         R"("gen_ai.usage.cache_write.input_tokens":"18446744073709551616","gen_ai.usage.cache_creation.input_tokens":9)",
         0, 0, 0, 9, 0},
        {R"(,"gen_ai.usage.input_tokens":200,"gen_ai.usage.output_tokens":0,"gen_ai.usage.total_tokens":500)", 200, 300,
         0, 0, 0},
        {R"(,"gen_ai.usage.input_tokens":150,"gen_ai.usage.output_tokens":50,"gen_ai.usage.total_tokens":0,)"
         R"("gen_ai.usage.total.token_count":500)",
         150, 50, 0, 0, 300},
        {R"(,"gen_ai.usage.input_tokens":18446744073709551615,"gen_ai.usage.output_tokens":18446744073709551615,)"
         R"("gen_ai.usage.cache_write.input_tokens":18446744073709551615)",
         18446744073709551615u, 18446744073709551615u, 0, 18446744073709551615u, 0},
    };
    for (const Case& c : cases) {
        const auto entries = read({chat_span("t", c.attributes)});
        ASSERT_EQ(entries.size(), 1u) << c.attributes;
        const auto& e = entries[0];
        EXPECT_EQ(std::vector<std::uint64_t>({e.input, e.output, e.cache_read, e.cache_write, e.remainder}),
                  std::vector<std::uint64_t>({c.input, c.output, c.cache_read, c.cache_write, c.remainder}))
            << c.attributes;
    }
    // Negative, fractional or missing counts: no usage, no entry.
    EXPECT_TRUE(read({chat_span("t", R"(,"gen_ai.usage.input_tokens":-1,"gen_ai.usage.output_tokens":2.5)")}).empty());
}

TEST_F(CopilotOtelFile, TimeUnitFollowsTheSizeOfTheNumber) {
    struct Case {
        std::string time;
        long long expected_ms;
    };
    // The size of the number picks the unit. 1700000000 is read as seconds, 13 digits as
    // milliseconds and 16 as microseconds. 100000000000000000 is read as nanoseconds: divided by
    // 1000000 it gives 100000000000 ms. Nanosecond parts are cut to whole milliseconds, so
    // 999999999 ns adds 999.
    const std::vector<Case> cases = {
        {R"("timestamp":1700000000)", 1700000000000LL},
        {R"("timestamp":1700000000000)", 1700000000000LL},
        {R"("timestamp":1700000000000000)", 1700000000000LL},
        {R"("timestamp":100000000000000000)", 100000000000LL},
        {R"("timestamp":"1700000000123")", 1700000000123LL},
        {R"("observedTimestamp":1700000000)", 1700000000000LL},
        {R"("timeUnixNano":1700000000999999999)", 1700000000999LL},
        {R"("time":[1700000000,999999999])", 1700000000999LL},
        // An overflowing array moves on to the next time key.
        {R"("endTime":[18446744073709551615,0],"startTime":[1700000000,1000000])", 1700000000001LL},
        {R"("hrTime":[9223372036854775,999999999])", 9223372036854775807LL},
    };
    // Each time form sits in a chat span with one input token, so exactly one entry appears. The
    // last case expects the signed 64-bit maximum, because 9223372036854775 × 1000 + 999 goes past
    // it.
    for (const Case& c : cases) {
        const auto entries = read({R"({"type":"span","name":"chat x",)" + c.time +
                                   R"(,"attributes":{"gen_ai.operation.name":"chat","gen_ai.usage.input_tokens":1}})"});
        ASSERT_EQ(entries.size(), 1u) << c.time;
        EXPECT_EQ(entries[0].timestamp_ms, c.expected_ms) << c.time;
    }
}

TEST_F(CopilotOtelFile, OneCallCountsOnceThroughItsLowestClassWithinAFile) {
    // Every record carries the same usage, so a record counted twice would show up as an extra
    // entry.
    const std::string usage = R"(,"gen_ai.usage.input_tokens":10,"gen_ai.usage.output_tokens":1)";
    const auto entries = read({
        // An invoke-agent span, an agent turn and an inference event of trace t1, then its chat span.
        R"({"type":"span","traceId":"t1","spanId":"a","name":"invoke_agent x","attributes":{)"
        R"("gen_ai.conversation.id":"conv")" +
            usage + "}}",
        R"({"spanContext":{"traceId":"t1","spanId":"b"},"body":"copilot_chat.agent.turn x","attributes":{"turn.index":2)" +
            usage + "}}",
        inference_event(R"("spanContext":{"traceId":"t1","spanId":"c"},)", usage),
        chat_span("t1", usage),
        // No trace and no span: the key comes from session, time and record index.
        inference_event("", R"(,"session.id":"s9")" + usage),
        // The same response id ties an event of another trace to a chat span.
        chat_span("t5", R"(,"gen_ai.response.id":"r5")" + usage),
        inference_event(R"("spanContext":{"traceId":"x","spanId":"c"},)", R"(,"gen_ai.response.id":"r5")" + usage),
    });
    // Seven usage records give three entries. The four records of trace t1 count once, through the
    // chat span, and the response id "r5" joins the event of trace x to the chat span of t5.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].key, "t1:sp");
    EXPECT_EQ(entries[0].session.view(), "conv");  // from the trace's context
    // The key is "log:" followed by the session, the hrTime in milliseconds and the record's
    // zero-based index in the file, 4 here.
    EXPECT_EQ(entries[1].key, "log:s9:1700000001000:4");
    EXPECT_EQ(entries[2].key, "t5:sp");
    // No other session attribute is present, so the response id serves as the session.
    EXPECT_EQ(entries[2].session.view(), "r5");

    // In another file the inference event stands on its own.
    const auto other =
        read({inference_event(R"("spanContext":{"traceId":"t1","spanId":"c"},)", usage)}, "otel/b.jsonl");
    // Records are tied together only within one file. Read alone, the event gets its own "log:"
    // key from trace and span, the trace id as session, and model "unknown" even though its body
    // names "m".
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].key, "log:t1:c");
    EXPECT_EQ(other[0].session.view(), "t1");
    EXPECT_EQ(other[0].model, "unknown");
}

TEST_F(CopilotOtelFile, ModelSuffixesAndSessionRanks) {
    // In the first span, the later response model replaces "m", is trimmed and loses "-1m", and
    // the interaction id beats the response id as session. In the second, a blank response model
    // falls back to the request model, which loses "-1m" and what follows.
    const auto entries = read({
        chat_span("t1", R"(,"gen_ai.response.model":" claude-sonnet-4-1m ","gen_ai.response.id":"r",)"
                        R"("github.copilot.interaction_id":"i","gen_ai.usage.input_tokens":1)"),
        chat_span("t2", R"(,"gen_ai.response.model":"  ","gen_ai.request.model":"gpt-x-1m-internal",)"
                        R"("gen_ai.conversation.id":"c1","session.id":"c2","gen_ai.usage.input_tokens":1)"),
        // Records that are not records: attributes of the wrong type, a declared key twice.
        R"({"type":"span","name":"chat x","attributes":[1],"traceId":"t3"})",
        R"({"type":"span","name":"chat x","name":"chat y","attributes":{"gen_ai.usage.input_tokens":1}})",
    });
    // The two malformed records give no entry.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].model, "claude-sonnet-4");
    EXPECT_EQ(entries[0].session.view(), "i");
    EXPECT_EQ(entries[1].model, "gpt-x");
    EXPECT_EQ(entries[1].session.view(), "c2");  // the last of equal rank
}

TEST(CopilotSessionState, ShutdownEventsGiveOneSnapshotPerModel) {
    meterly_test::TempDir dir;
    // The session comes from the directory name, " sess-1 " trimmed; the record type "
    // session.shutdown " is trimmed too.
    const auto path = dir.write(
        "session-state/ sess-1 /events.jsonl",
        R"({"type":"session.start","timestamp":"2025-06-01T10:00:00Z","data":{}})"
        "\n"
        R"({"type":" session.shutdown ","id":"e1","timestamp":"2025-06-01T10:00:00Z","data":{"modelMetrics":{)"
        R"("m-1m":{"usage":{"inputTokens":1000,"outputTokens":10,"cacheReadTokens":300,"cacheWriteTokens":800,"reasoningTokens":4},"requests":{"count":2}},)"
        R"("a":{"usage":{"inputTokens":0},"requests":{"count":1}},"z":{"usage":{}},"  ":{"usage":{"inputTokens":5}},"b":{}}}})"
        "\n"
        R"({"type":"session.shutdown","timestamp":"not a time","data":{"modelMetrics":{"m":{"usage":{"inputTokens":5}}}}})"
        "\n"
        R"({"type":"session.shutdown","timestamp":"2025-06-01T10:00:00Z","data":{"modelMetrics":{"m":3}}})"
        "\n");
    const auto entries = FileReader().parse_session_state_file(path);
    ASSERT_TRUE(entries.has_value());
    // Only "a" (through its request count, with no tokens) and "m-1m" (as "m") give entries. Empty
    // usage, a blank model name and missing usage give none. So do the record with an unreadable
    // time and the metric that is not an object.
    ASSERT_EQ(entries->size(), 2u);
    // "a" comes first although "m-1m" appears before it in the record.
    const auto& a = (*entries)[0];
    EXPECT_EQ(a.model, "a");
    EXPECT_EQ(a.request_count, 1u);
    const auto& m = (*entries)[1];
    EXPECT_EQ(m.session.view(), "sess-1");
    EXPECT_EQ(m.key, "shutdown:sess-1:e1:m");
    // Input 1000 less cache reads 300 and cache writes 800 falls below zero and is kept at 0.
    EXPECT_EQ(std::vector<std::uint64_t>({m.input, m.output, m.cache_read, m.cache_write, m.reasoning}),
              std::vector<std::uint64_t>({0, 10, 300, 800, 4}));
}

// A block opens a new chain when its segment began with a resume that restarted
// the counters (no "sessionLimits" in its data); a start, a resume that carries
// them on, or a block right after another one continues the chain.
TEST(CopilotSessionState, BlocksAfterACounterRestartOpenANewChain) {
    const auto line = [](const std::string& json) { return json + "\n"; };
    // Emits a shutdown line with the given id; the default metrics give one model 9 input tokens,
    // so each such block yields an entry.
    const auto block = [&](const std::string& id, const std::string& metrics = R"({"m":{"usage":{"inputTokens":9}}})") {
        return line(R"({"type":"session.shutdown","id":")" + id +
                    R"(","timestamp":"2025-06-01T10:00:00Z","data":{"modelMetrics":)" + metrics + "}}");
    };
    const std::string start = line(R"({"type":"session.start","data":{"copilotVersion":"1.0.14"}})");
    const std::string restart = line(R"({"type":"session.resume","data":{"eventCount":3}})");
    // The type is trimmed, and the mere presence of "sessionLimits", even as null, makes this
    // resume carry the counters on.
    const std::string carry_on = line(R"({"type":" session.resume ","data":{"sessionLimits":null}})");
    // Each case pairs a file's text with the expected (block id, chain) of each entry, in output
    // order.
    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::uint64_t>>>> cases = {
        {start + block("a") + restart + block("b") + block("c") + carry_on + block("d"),
         {{"a", 0}, {"b", 1}, {"c", 1}, {"d", 1}}},
        // A restart whose block holds nothing still ends the chain.
        {block("a") + restart + block("empty", "{}") + carry_on + block("b"), {{"a", 0}, {"b", 1}}},
        // A resume whose data is not an object restarts; sessionLimits of any value carries on.
        {block("a") + line(R"({"type":"session.resume","data":null})") + block("b") +
             line(R"({"type":"session.resume","data":{"sessionLimits":{"max":1}}})") + block("c"),
         {{"a", 0}, {"b", 1}, {"c", 1}}},
        // A restart without a block is overtaken by the next start or resume.
        {block("a") + restart + carry_on + block("b") + restart + start + block("c"), {{"a", 0}, {"b", 0}, {"c", 0}}},
        // A shutdown line that gives no block (no time) leaves the restart to the next block; a line of
        // another type that mentions a resume is no resume.
        {block("a") + restart + line(R"({"type":"session.shutdown","data":{"modelMetrics":{}}})") + block("b") +
             line(R"({"type":"user.message","data":{"content":"session.resume"}})") + block("c"),
         {{"a", 0}, {"b", 1}, {"c", 1}}},
    };
    // Takes the text between the last two colons, the shutdown id; "shutdown:s0:a:m" gives "a".
    const auto block_id = [](const std::string& key) {  // "shutdown:<session>:<id>:<model>"
        const std::size_t end = key.rfind(':');
        const std::size_t begin = key.rfind(':', end - 1) + 1;
        return key.substr(begin, end - begin);
    };
    meterly_test::TempDir dir;
    FileReader reader;  // one reader for every file: no chain is carried over
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto entries =
            reader.parse_session_state_file(dir.write("s" + std::to_string(i) + "/events.jsonl", cases[i].first));
        ASSERT_TRUE(entries.has_value());
        std::vector<std::pair<std::string, std::uint64_t>> chains;
        // Collects (block id, chain) per entry, in output order.
        for (const auto& entry : *entries) chains.emplace_back(block_id(entry.key), entry.chain);
        EXPECT_EQ(chains, cases[i].second) << "case " << i;
    }
}

TEST(CopilotEntry, RemainderIsPricedAsOutputAndReportedAsReasoning) {
    const auto catalog = meterly_core::pricing::PricingMap::load_embedded();
    CopilotUsageEntry entry;
    entry.key = "k";
    entry.timestamp_ms = 1748772000000;
    entry.session = SharedText(std::string("s"));
    entry.model = "gpt-5";
    entry.input = 150;
    entry.output = 50;
    entry.remainder = 300;
    entry.request_count = 1;
    // `without` moves the 300 remainder into output (50 + 300 = 350), so it has the same tokens,
    // all priced as output.
    CopilotUsageEntry without = entry;
    without.output = 350;
    without.remainder = 0;
    const auto loaded = to_loaded_entry(std::move(entry), catalog);
    const auto plain = to_loaded_entry(std::move(without), catalog);
    EXPECT_EQ(loaded.usage.output_tokens, 50u);
    EXPECT_EQ(loaded.reasoning_tokens, 300u);
    EXPECT_GT(loaded.cost_usd, 0.0);
    // Equal costs show that the remainder is priced at the output rate, while the reasoning count
    // still reports it separately.
    EXPECT_DOUBLE_EQ(loaded.cost_usd, plain.cost_usd);
    EXPECT_EQ(loaded.id, "k");
    EXPECT_EQ(loaded.session.view(), "s");
    EXPECT_EQ(loaded.cost_origin, CostOrigin::calculated);
}

}  // namespace

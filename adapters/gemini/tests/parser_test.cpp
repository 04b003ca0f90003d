/*
 * Tests the Gemini log reader and the pricing conversion. The GeminiLog fixture writes text to a
 * temporary chats/session-1 file, parses it with a shared LogReader, and flattens the resulting
 * events into Counts for comparison. The cases cover token-key preference, totals, session and
 * model carry-over, rewritten ids, per-model statistics, whole-session JSON files, and unreadable
 * input. The last two suites check the provider-prefixed model candidates and how event_to_loaded
 * derives reasoning and cost.
 */
#include "meterly_adapter_gemini/parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meterly_adapter_gemini/detail/parser.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace meterly_adapter_gemini::parser;

// What an event carries, flattened for comparison.
struct Counts {
    std::string model;
    std::uint64_t input, output, cached, reasoning;
    // The defaulted equality and the stream operator below let EXPECT_EQ compare vectors of Counts
    // and print any mismatch.
    bool operator==(const Counts&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Counts& c) {
    return os << c.model << " in=" << c.input << " out=" << c.output << " cached=" << c.cached
              << " reasoning=" << c.reasoning;
}

class GeminiLog : public ::testing::Test {
protected:
    // The file stem session-1 is the session a line falls back to when it names none. On a read
    // error the test is marked failed but continues with an empty list.
    std::vector<GeminiUsageEvent> jsonl(const std::string& text) {
        auto events = reader_.parse_jsonl_file(dir_.write("chats/session-1.jsonl", text));
        EXPECT_TRUE(events.has_value());
        return events.value_or(std::vector<GeminiUsageEvent>{});
    }
    std::vector<GeminiUsageEvent> json(const std::string& text) {
        auto events = reader_.parse_json_file(dir_.write("chats/session-1.json", text));
        EXPECT_TRUE(events.has_value());
        return events.value_or(std::vector<GeminiUsageEvent>{});
    }
    static std::vector<Counts> counts(const std::vector<GeminiUsageEvent>& events) {
        std::vector<Counts> out;
        // The model is copied into a std::string so each Counts value holds its own text.
        for (const auto& e : events) out.push_back({std::string(e.model), e.input, e.output, e.cached, e.reasoning});
        return out;
    }

    meterly_test::TempDir dir_;
    LogReader reader_;  // the events read last hold its texts
};

// Builds one JSONL gemini line with a fixed model and timestamp. The tokens text becomes the value
// of "tokens", and extra is spliced in before the closing brace, so it must start with a comma.
std::string reply(const std::string& tokens, const std::string& extra = "") {
    return R"({"type":"gemini","model":"gemini-2.5-pro","timestamp":"2025-05-01T10:00:00Z","tokens":)" + tokens +
           extra + "}\n";
}

TEST_F(GeminiLog, TokenObjectsFollowTheKeyPreferenceAndTheTotal) {
    struct Case {
        const char* tokens;
        Counts expected;
    };
    // In the first case, 110 equals 100 + 10, so the cached tokens are taken out of the input: 100
    // − 30 = 70. In the key-order case, "prompt" 3 wins over "prompt_tokens" 7 because "input"
    // holds a string. In the last case, adding 5 tool tokens to the maximum input stays at the
    // maximum.
    const std::vector<Case> cases = {
        // The total equals input + output: the cached tokens are part of the input.
        {R"({"input":100,"cached":30,"output":10,"total":110})", {"gemini-2.5-pro", 70, 10, 30, 0}},
        // Otherwise the input stays as reported.
        {R"({"input":100,"cached":30,"output":10,"total":140})", {"gemini-2.5-pro", 100, 10, 30, 0}},
        // Fractions are truncated, negatives floored, tool tokens count as input.
        {R"({"prompt":10.9,"output":-5,"tool":4})", {"gemini-2.5-pro", 14, 0, 0, 0}},
        // An unitemised total becomes the output when there is none...
        {R"({"input":100,"output":0,"total":150})", {"gemini-2.5-pro", 100, 50, 0, 0}},
        // ...and reasoning otherwise.
        {R"({"input":100,"output":20,"thoughts":5,"total":150})", {"gemini-2.5-pro", 100, 20, 0, 30}},
        // The first key of a count holding a finite number wins, whatever the order.
        {R"({"prompt_tokens":7,"input":"9","prompt":3,"candidates_tokens":2,"output":null})",
         {"gemini-2.5-pro", 3, 2, 0, 0}},
        // A repeated key keeps its last value; huge numbers saturate.
        {R"({"input":5,"input":6,"output":1e30})", {"gemini-2.5-pro", 6, 18446744073709551615u, 0, 0}},
        {R"({"input":18446744073709551615,"tool":5,"output":18446744073709551615,"total":1})",
         {"gemini-2.5-pro", 18446744073709551615u, 18446744073709551615u, 0, 0}},
    };
    // Each case must yield exactly one event, and the token text is printed on failure.
    for (const Case& c : cases) {
        EXPECT_EQ(counts(jsonl(reply(c.tokens))), std::vector<Counts>{c.expected}) << c.tokens;
    }
    // No counts, or no token object, give no event.
    for (const char* tokens : {R"({"input":0,"total":0})", R"([1,2])", R"("100")", "null"}) {
        // A count object with only zeros, an array, a string and null all produce no event.
        EXPECT_TRUE(jsonl(reply(tokens)).empty()) << tokens;
    }
}

TEST_F(GeminiLog, EventTotalMakesTheReasoningOfTheEntry) {
    // Here 115 equals 100 + 10 + 5, so the cached 30 are again removed from the input. The event
    // keeps the raw total, and the timestamp is the reply's 10:00:00Z in milliseconds since the
    // epoch.
    const auto events = jsonl(reply(R"({"input":100,"cached":30,"output":10,"thoughts":5,"total":115})"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(counts(events)[0], (Counts{"gemini-2.5-pro", 70, 10, 30, 5}));
    EXPECT_EQ(events[0].total, 115u);
    EXPECT_EQ(events[0].timestamp_ms, 1746093600000);
}

TEST_F(GeminiLog, LinesCarryTheSessionAndModelAndLaterWritesOfAnIdWinInPlace) {
    // m2 first appears without tokens and sets the running model used by later lines that name
    // none. The $set model is not applied. The second write of m3 replaces the earlier (1,1) at
    // m3's slot, so m3 still comes before m2 after the rewind.
    const auto events = jsonl(
        R"({"sessionId":"s-1","projectHash":"p","startTime":"2025-05-01T09:00:00Z","kind":"main"})"
        "\n"
        R"({"id":"m1","type":"user","content":"hi","timestamp":"2025-05-01T10:00:00Z"})"
        "\n"
        R"({"id":"m2","type":"gemini","model":"gemini-2.5-flash","timestamp":"2025-05-01T10:00:01Z","content":""})"
        "\n"
        R"({"id":"m3","type":"gemini","timestamp":"2025-05-01T10:00:02Z","tokens":{"input":1,"output":1}})"
        "\n"
        R"({"id":"m2","type":"gemini","timestamp":"2025-05-01T10:00:01Z","tokens":{"input":9,"output":2}})"
        "\n"
        R"({"$set":{"lastUpdated":"2025-05-01T10:00:03Z","model":"ignored"}})"
        "\n"
        R"({"$rewindTo":"m2"})"
        "\n"
        R"({"id":"m3","type":"gemini","timestamp":"2025-05-01T10:00:02Z","tokens":{"input":4,"output":3}})"
        "\n");
    // Two events remain because m2's rewrite and m3's rewrite each replace an earlier write of the
    // same id.
    ASSERT_EQ(counts(events),
              (std::vector<Counts>{{"gemini-2.5-flash", 4, 3, 0, 0}, {"gemini-2.5-flash", 9, 2, 0, 0}}));
    EXPECT_EQ(events[0].session.view(), "s-1");
    EXPECT_EQ(*events[0].id, "m3");
    EXPECT_EQ(*events[1].id, "m2");
}

TEST_F(GeminiLog, LinesWithoutASessionUseTheFileNameAndBadLinesAreSkipped) {
    // The first four lines are each dropped whole: a repeated top-level "model", truncated JSON, a
    // blank model, and a number too large for a double. The last line has no trailing newline and
    // dates itself from created_at.
    const auto events = jsonl(
        "{\"type\":\"gemini\",\"model\":\"m\",\"tokens\":{\"input\":1},\"model\":\"twice\"}\n"  // duplicate key
        "{\"type\":\"gemini\",\"model\":\"m\",\"tokens\":{\"input\":1}\n"                       // truncated
        "{\"type\":\"gemini\",\"model\":\"  \",\"tokens\":{\"input\":1}}\n"                     // blank model
        "{\"type\":\"gemini\",\"model\":\"m\",\"tokens\":{\"input\":1e400}}\n"                  // not a float
        "{\"type\":\"gemini\",\"model\":\"m\",\"created_at\":\"2025-05-01T10:00:00Z\",\"tokens\":{\"input\":2}}");
    ASSERT_EQ(counts(events), (std::vector<Counts>{{"m", 2, 0, 0, 0}}));
    EXPECT_EQ(events[0].session.view(), "session-1");
    EXPECT_EQ(events[0].timestamp_ms, 1746093600000);
}

TEST_F(GeminiLog, StatisticsFanOutPerModelOrFallBackToTheObjectItself) {
    // The "models" entries replace the outer stats and the running model. Within them a repeated
    // gemini-a keeps its last value (11 input, 0 output), and gemini-c, which has no tokens, gives
    // nothing.
    const auto per_model = jsonl(
        R"({"model":"running","timestamp":"2025-05-01T10:00:00Z","stats":{"input":50,"models":{)"
        R"("gemini-b":{"tokens":{"input":100,"cached":30,"output":5}},)"
        R"("gemini-a":{"tokens":{"prompt":10,"output":1}},"gemini-c":{"api":{}},"gemini-a":{"tokens":{"input":11}}}}})"
        "\n");
    // Events come out in model-name order even though gemini-b is written first.
    EXPECT_EQ(counts(per_model), (std::vector<Counts>{{"gemini-a", 11, 0, 0, 0}, {"gemini-b", 70, 5, 30, 0}}));

    // No usable model entry: the object itself, under the running model (or "unknown").
    const auto own = jsonl(R"({"model":"running","result":{"stats":{"input":40,"cached":50,"models":{"x":{}}}}})"
                           "\n"
                           R"({"stats":{"input":8}})"
                           "\n");
    EXPECT_EQ(counts(own), (std::vector<Counts>{{"running", 0, 0, 50, 0}, {"running", 8, 0, 0, 0}}));
    EXPECT_EQ(counts(json(R"({"stats":{"input":3}})")), (std::vector<Counts>{{"unknown", 3, 0, 0, 0}}));
}

TEST_F(GeminiLog, WholeSessionFilesTakeTheirGeminiMessages) {
    // Only messages whose type is exactly "gemini" and that have a model are kept, so user,
    // "Gemini", model-less and non-object entries are dropped. The model and id are trimmed, and
    // the top-level stats are not counted.
    const auto events = json(R"({"sessionId":"s-9","startTime":"2025-05-01T09:00:00Z","messages":[)"
                             R"({"type":"user","tokens":{"input":1},"model":"m"},)"
                             R"({"type":"gemini","model":" gemini-2.5-pro ","id":" a ","tokens":{"input":5}},)"
                             R"({"type":"gemini","model":"gemini-2.5-pro","created_at":"2025-05-01T10:00:00Z",)"
                             R"("tokens":{"input":6},"type":"gemini"},)"
                             R"({"type":"gemini","tokens":{"input":7}},"text",)"
                             R"({"type":"Gemini","model":"m","tokens":{"input":8}}],"stats":{"input":99}})");
    ASSERT_EQ(counts(events), (std::vector<Counts>{{"gemini-2.5-pro", 5, 0, 0, 0}, {"gemini-2.5-pro", 6, 0, 0, 0}}));
    EXPECT_EQ(events[0].session.view(), "s-9");
    EXPECT_EQ(*events[0].id, "a");
    // The first message has no timestamp of its own, so it takes the session's startTime, 09:00.
    EXPECT_EQ(events[0].timestamp_ms, 1746090000000);  // the session's start
    EXPECT_EQ(events[1].timestamp_ms, 1746093600000);
    EXPECT_FALSE(events[1].id.has_value());

    // One record as the whole file; a file that is not one record gives nothing.
    EXPECT_EQ(counts(json(R"({"type":"gemini","model":"m","tokens":{"output":4}})")),
              (std::vector<Counts>{{"m", 0, 4, 0, 0}}));
    // Both of these still read successfully but give no events: truncated JSON and a top-level
    // array.
    EXPECT_TRUE(json(R"({"type":"gemini","model":"m","tokens":{"output":4})").empty());
    EXPECT_TRUE(json("[]").empty());
}

TEST_F(GeminiLog, WholeFilesThatAreNotTextCannotBeRead) {
    // A lone 0xC3 byte is not valid UTF-8, so the whole file fails to read, as a missing file
    // does.
    EXPECT_FALSE(reader_.parse_json_file(dir_.write("bad.json", "{\"type\":\"gemini\",\"x\":\"\xC3\"}")).has_value());
    EXPECT_FALSE(reader_.parse_json_file(dir_ / "missing.json").has_value());
    EXPECT_FALSE(reader_.parse_jsonl_file(dir_ / "missing.jsonl").has_value());
}

TEST(GeminiPricing, CandidatesPutTheProvidersFirst) {
    // Provider-prefixed names are tried first, and the bare model name comes last.
    EXPECT_EQ(model_candidates("gemini-2.5-pro"),
              (std::vector<std::string>{"google/gemini-2.5-pro", "gemini/gemini-2.5-pro", "vertex_ai/gemini-2.5-pro",
                                        "openrouter/google/gemini-2.5-pro", "gemini-2.5-pro"}));
}

TEST(GeminiEntry, ReasoningComesFromTheTotalAndIsPricedAsOutput) {
    PricingMap catalog;
    catalog.insert("google/gemini-2.5-pro",
                   {.input_cost_per_token = 1e-6, .output_cost_per_token = 2e-6, .cache_read_input_token_cost = 1e-7});
    struct Case {
        std::uint64_t total;
        std::uint64_t reasoning;  // of the entry
    };
    // Input 100, output 10, cached 30 and 5 reasoning tokens: the entry's
    // reasoning is the total beyond the other three, the price always counts all 5.
    for (const Case c : {Case{145, 5}, Case{50, 0}}) {
        GeminiUsageEvent event{.session = SharedText(std::string("s")),
                               .model = "gemini-2.5-pro",
                               .id = "m1",
                               .timestamp_ms = 1746093600000,
                               .input = 100,
                               .output = 10,
                               .cached = 30,
                               .reasoning = 5,
                               .total = c.total};
        const LoadedEntry entry = event_to_loaded(event, catalog);
        EXPECT_EQ(entry.reasoning_tokens, c.reasoning) << c.total;
        EXPECT_EQ(entry.usage.output_tokens, 10u) << c.total;
        EXPECT_DOUBLE_EQ(entry.cost_usd, 100 * 1e-6 + 15 * 2e-6 + 30 * 1e-7) << c.total;
        EXPECT_EQ(entry.cost_origin, meterly_core::types::CostOrigin::calculated) << c.total;
        EXPECT_EQ(entry.model, "gemini-2.5-pro");
        EXPECT_EQ(entry.id, "m1");
        EXPECT_EQ(entry.session.view(), "s");
        EXPECT_EQ(entry.timestamp_ms, 1746093600000);
    }

    // No id: an entry the driver skips; a model the catalog lacks: no price.
    const LoadedEntry unknown =
        event_to_loaded({.session = SharedText(std::string("s")), .model = "mystery", .input = 1}, catalog);
    EXPECT_EQ(unknown.id, "");
    EXPECT_EQ(unknown.cost_origin, meterly_core::types::CostOrigin::none);
}

}  // namespace

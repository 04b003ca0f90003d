/*
 * Tests the OpenClaw parser. It checks TranscriptReader::add, which turns one parsed line of a
 * session into an entry or nothing. It also checks session_of, parse_session_file and
 * migration_id. The fixture prices "m" at 1e-6 per input token and "[openclaw] labelled" at 1e-3,
 * and gives "labelled" default pricing. read() parses lines as one session "s1", counts how often
 * add asks for the fallback time, and supplies "physical" when an id is needed. The cases cover
 * token reconciliation, model tracking, timestamps, reported and calculated cost, and lines that
 * give nothing.
 */
#include "meterly_adapter_openclaw/parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meterly_adapter_common/json_text.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace meterly_adapter_openclaw::parser;
using meterly_core::pricing::Pricing;
using meterly_core::types::CostOrigin;

// The time an event gets when neither the message nor the line carries a usable one.
constexpr TimestampMs kFallback = 1000;

class OpenClawEvents : public ::testing::Test {
protected:
    // With 1e-6 per token, 1000 input tokens of "m" cost 1e-3, the calculated cost that several
    // cases expect.
    OpenClawEvents() {
        Pricing price;
        price.input_cost_per_token = 1e-6;
        catalog_.insert("m", price);
        price.input_cost_per_token = 1e-3;
        // The labelled case expects 1000 tokens of "labelled" to cost 1.0, that is 1000 × 1e-3,
        // the rate stored under this key.
        catalog_.insert("[openclaw] labelled", price);
        catalog_.insert("labelled", Pricing{});
    }

    // The entries the lines give, read as one session.
    std::vector<LoadedEntry> read(const std::vector<std::string>& lines) {
        // A fresh reader for each call, so a model change in one read never reaches another.
        TranscriptReader reader(catalog_);
        std::vector<LoadedEntry> entries;
        for (const std::string& text : lines) {
            auto line = json_.read<OpenClawLine>(text);
            if (!line) continue;
            // The first callable gives the fallback time and counts each request; the second gives
            // the id used when the line has none.
            auto entry = reader.add(
                *line, "s1",
                [this] {
                    ++fallback_asked_;
                    return kFallback;
                },
                [] { return std::string("physical"); });
            if (entry) entries.push_back(std::move(*entry));
        }
        return entries;
    }

    // Returns nullopt when the line gives nothing; more than one entry fails the expectation.
    std::optional<LoadedEntry> one(const std::string& line) {
        auto entries = read({line});
        if (entries.empty()) return std::nullopt;
        EXPECT_EQ(entries.size(), 1u);
        return entries[0];
    }

    PricingMap catalog_;
    meterly_adapter_common::jsonl::JsonTextReader json_;
    int fallback_asked_ = 0;  // how often an event asked for the fallback time
};

// message(R"("usage":{"input":1})") gives
// {"type":"message","message":{"role":"assistant","usage":{"input":1}}}; extra is inserted before
// "message", so it must end in a comma.
std::string message(const std::string& body, const std::string& extra = "") {
    return R"({"type":"message",)" + extra + R"("message":{"role":"assistant",)" + body + "}}";
}

// With output 0, the tokens missing from the total count as output: 150 - 100 = 50. With output
// 20, they count as reasoning: 150 - 100 - 20 = 30. A total no larger than input + output (100
// against 120) changes nothing. A lone total of 40 becomes the output. All-zero counts, negative,
// fractional or string counts, a repeated key and a usage that is no object give no entry.
TEST_F(OpenClawEvents, CountsAreReconciledWithTheReportedTotal) {
    struct Case {
        const char* usage;
        std::optional<std::uint64_t> output;  // none: no entry
        std::uint64_t reasoning;
    };
    const Case cases[] = {
        {R"({"input":100,"output":0,"totalTokens":150})", 50, 0},
        {R"({"input":100,"output":20,"totalTokens":150})", 20, 30},
        {R"({"input":100,"output":20,"totalTokens":100})", 20, 0},
        {R"({"totalTokens":40})", 40, 0},
        {R"({"input":0,"output":0})", std::nullopt, 0},
        {R"({"input":-5,"output":1.5,"cacheRead":"7"})", std::nullopt, 0},
        {R"({"input":1,"input":2})", std::nullopt, 0},
        {R"(5)", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const auto entry = one(message(std::string(R"("usage":)") + c.usage));
        ASSERT_EQ(entry.has_value(), c.output.has_value()) << c.usage;
        if (!entry) continue;
        EXPECT_EQ(entry->usage.output_tokens, *c.output) << c.usage;
        EXPECT_EQ(entry->reasoning_tokens, c.reasoning) << c.usage;
    }
}

// A database row is read whole: a byte search for the quoted names (what
// skips a session file's lines) would miss a model change or a usage key that
// is padded or escaped, and so change the model of the calls after it.
TEST_F(OpenClawEvents, PaddedAndEscapedNamesAreReadAsWritten) {
    struct Case {
        const char* event;
        std::size_t own;         // the entries the event gives
        const char* next_model;  // the model of a later message naming none
    };
    const Case cases[] = {
        {R"({"type":"model_change","modelId":"m"})", 0, "m"},
        {R"({"type":" model_change\t","modelId":"m"})", 0, "m"},
        {R"({"type":"model\u005fchange","modelId":"m"})", 0, "m"},
        {R"({"type":"custom","customType":"model\u002dsnapshot","data":{"model":"m"}})", 0, "m"},
        {R"({"type":"message","message":{"role":"assistant","us\u0061ge":{"input":3}}})", 1, "unknown"},
        {R"({"type":"message","message":{"role":"assistant","tokens":{"input":3}}})", 0, "unknown"},
        {R"({"type":"session","id":"x","modelId":"m"})", 0, "unknown"},
    };
    const std::string later = message(R"("usage":{"input":1})");
    for (const Case& c : cases) {
        const auto entries = read({c.event, later});
        ASSERT_EQ(entries.size(), c.own + 1) << c.event;
        EXPECT_EQ(entries.back().model, c.next_model) << c.event;
    }
}

// The message's own timestamp is used when readable, as numeric milliseconds or an ISO string,
// e.g. 2025-01-02T03:04:05Z as 1735787045000. An unreadable message timestamp goes straight to the
// fallback even though the line has one, while a null one falls through to the line's.
TEST_F(OpenClawEvents, TimeComesFromTheMessageThenTheLineThenTheFallback) {
    struct Case {
        const char* message_time;  // the message's "timestamp" member, or empty
        const char* line_time;     // the line's, or empty
        TimestampMs expected;
    };
    const Case cases[] = {
        {R"("timestamp":1735787045600,)", "", 1735787045600},
        {R"("timestamp":"2025-01-02T03:04:05Z",)", R"("timestamp":7,)", 1735787045000},
        {R"("timestamp":"yesterday",)", R"("timestamp":"2025-01-02T03:04:05Z",)", kFallback},
        {R"("timestamp":null,)", R"("timestamp":"2025-01-02T03:04:05Z",)", 1735787045000},
        {"", R"("timestamp":-0.5,)", 0},
        {"", R"("timestamp":2.9e3,)", 2900},
        {"", R"("timestamp":-3,)", kFallback},
        {"", R"("timestamp":9223372036854775808,)", kFallback},
        {"", R"("timestamp":true,)", kFallback},
        {"", "", kFallback},
    };
    for (const Case& c : cases) {
        fallback_asked_ = 0;
        const auto entry = one(message(std::string(c.message_time) + R"("usage":{"input":1})", c.line_time));
        ASSERT_TRUE(entry) << c.message_time << c.line_time;
        EXPECT_EQ(entry->timestamp_ms, c.expected) << c.message_time << c.line_time;
        // The fallback (the file's time, a look-up by path) is asked for only when used.
        EXPECT_EQ(fallback_asked_, c.expected == kFallback ? 1 : 0) << c.message_time << c.line_time;
    }
}

// Trace: no model yet gives "unknown". A model_change takes data.modelId "x" over the top-level
// "y". A model-snapshot with null data takes the top-level "z". A model_change whose data lacks
// modelId is ignored, leaving "z". A message's own model ("own", then modelId "first" before
// "model") names only that message, and a custom event of another type changes nothing, so the
// last message is "z" again.
TEST_F(OpenClawEvents, ModelChangesNameTheModelOfLaterMessages) {
    const auto entries = read({
        message(R"("usage":{"input":1})"),
        R"({"type":"model_change","data":{"modelId":"x"},"modelId":"y"})",
        message(R"("usage":{"input":2})"),
        R"({"type":"custom","customType":"model-snapshot","data":null,"model":"z"})",
        message(R"("usage":{"input":3})"),
        R"({"type":"model_change","data":{"other":1},"modelId":"ignored"})",
        message(R"("usage":{"input":4})"),
        message(R"("model":"own","usage":{"input":5})"),
        message(R"("modelId":"first","model":"second","usage":{"input":6})"),
        R"({"type":"custom","customType":"other","modelId":"not-a-change"})",
        message(R"("usage":{"input":7})"),
    });
    std::vector<std::string> models;
    for (const auto& entry : entries) models.push_back(*entry.model);
    EXPECT_EQ(models, (std::vector<std::string>{"unknown", "x", "z", "z", "own", "first", "z"}));
}

TEST_F(OpenClawEvents, EntryCarriesThePlainModelPricedByLabelOnlyWhenListed) {
    // The padded id " e1 " is trimmed to "e1", and the cost is 1000 × 1e-6 = 1e-3.
    const auto plain = one(message(R"("model":"m","usage":{"input":1000})", R"("id":" e1 ",)"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->model, "m");
    EXPECT_EQ(plain->id, "e1");
    EXPECT_EQ(plain->session.view(), "s1");
    EXPECT_DOUBLE_EQ(plain->cost_usd, 1e-3);
    EXPECT_EQ(plain->cost_origin, CostOrigin::calculated);

    const auto labelled = one(message(R"("model":"labelled","usage":{"input":1000})"));
    ASSERT_TRUE(labelled);
    // The entry keeps the plain name "labelled" though its price comes from "[openclaw] labelled".
    EXPECT_EQ(labelled->model, "labelled");
    EXPECT_DOUBLE_EQ(labelled->cost_usd, 1.0);
    // The line has no id, so the id comes from the second callable.
    EXPECT_EQ(labelled->id, "physical");

    const auto unpriced = one(message(R"("model":"nothing-like-it","usage":{"input":1000})"));
    ASSERT_TRUE(unpriced);
    // A model found under neither key leaves the cost without origin.
    EXPECT_EQ(unpriced->cost_origin, CostOrigin::none);
}

// A reported cost is the cost whatever its value: one below 0 is kept as
// recorded (it is part of the loader's content key) but is no price.
TEST_F(OpenClawEvents, OnlyAnObjectCostWithANumericTotalIsReported) {
    struct Case {
        const char* cost;
        double cost_usd;
        CostOrigin origin;
    };
    // {"total":...} with a number is reported as is, 0 included; -2 is kept as the cost but with
    // no origin. A number, string, null, string total, repeated total or array is not a report, so
    // the catalog price of 1e-3 applies.
    const Case cases[] = {
        {R"({"total":0.5})", 0.5, CostOrigin::reported},    {R"({"total":0})", 0.0, CostOrigin::reported},
        {R"({"total":-2})", -2.0, CostOrigin::none},        {R"(0.5)", 1e-3, CostOrigin::calculated},
        {R"("0.5")", 1e-3, CostOrigin::calculated},         {R"(null)", 1e-3, CostOrigin::calculated},
        {R"({"total":"1"})", 1e-3, CostOrigin::calculated}, {R"({"total":1,"total":2})", 1e-3, CostOrigin::calculated},
        {R"([0.5])", 1e-3, CostOrigin::calculated},
    };
    for (const Case& c : cases) {
        const auto entry = one(message(std::string(R"("model":"m","usage":{"input":1000,"cost":)") + c.cost + "}"));
        ASSERT_TRUE(entry) << c.cost;
        EXPECT_DOUBLE_EQ(entry->cost_usd, c.cost_usd) << c.cost;
        EXPECT_EQ(entry->cost_origin, c.origin) << c.cost;
    }
    // With a reported cost an unknown model is not unpriced.
    const auto unknown = one(message(R"("model":"nothing-like-it","usage":{"input":1,"cost":{"total":0}})"));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->cost_origin, CostOrigin::reported);
}

TEST_F(OpenClawEvents, LinesThatAreNotAssistantUsageGiveNothing) {
    // In order: wrong type, no type, a user role, no usage, a repeated "type" key, a repeated
    // "role" key, and a message that is an array.
    EXPECT_TRUE(read({
                         R"({"type":"custom","message":{"role":"assistant","usage":{"input":1}}})",
                         R"({"message":{"role":"assistant","usage":{"input":1}}})",
                         R"({"type":"message","message":{"role":"user","usage":{"input":1}}})",
                         R"({"type":"message","message":{"role":"assistant"}})",
                         R"({"type":"message","message":{"role":"assistant","usage":{"input":1}},"type":"message"})",
                         R"({"type":"message","message":{"role":"assistant","role":"assistant","usage":{"input":1}}})",
                         R"({"type":"message","message":[1]})",
                     })
                    .empty());
}

TEST(OpenClawFiles, SessionNameAndFileEntries) {
    struct Case {
        const char* name;
        const char* session;
    };
    // session_of strips ".jsonl" along with any reset or deleted suffix, keeps a bare ".jsonl" and
    // a non-session name whole, and gives "unknown" for a name that is not valid UTF-8.
    const Case cases[] = {
        {"s1.jsonl", "s1"},   {"s1.jsonl.reset.2", "s1"}, {"s1.jsonl.deleted.2025-01-02T03-04-05", "s1"},
        {".jsonl", ".jsonl"}, {"notes.txt", "notes.txt"}, {"\xFF.jsonl", "unknown"},
    };
    for (const Case& c : cases) EXPECT_EQ(session_of(fs::path("/h/a") / c.name), c.session) << c.name;

    meterly_test::TempDir dir;
    const fs::path file = dir.write("a/s1.jsonl",
                                    "{}\n\n"
                                    R"({"type":"model_change","modelId":"m"})"
                                    "\n"
                                    R"({"type":"message","message":{"role":"assistant","usage":{"input":1}}})"
                                    "\n"
                                    R"({"type":"message","id":"e9","message":{"role":"assistant","usage":{"input":2}}})"
                                    "\n");
    PricingMap catalog;
    auto entries = parse_session_file(file, catalog);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    // The first message has no id, so it gets a "physical:" id built from the file path and a line
    // number, and its model comes from the model_change earlier in the file. The "{}" and empty
    // lines give nothing.
    EXPECT_EQ((*entries)[0].id, "physical:" + file.string() + ":3");
    EXPECT_EQ((*entries)[0].model, "m");
    EXPECT_EQ((*entries)[1].id, "e9");
    // A file that does not exist gives no result at all, not an empty list.
    EXPECT_FALSE(parse_session_file(dir.path() / "missing.jsonl", catalog));
}

TEST_F(OpenClawEvents, MigrationIdLeavesIdAndCostOut) {
    const auto a = one(message(R"("model":"m","usage":{"input":1,"cost":{"total":1}})", R"("id":"a",)"));
    const auto b = one(message(R"("model":"m","usage":{"input":1,"cost":{"total":2}})", R"("id":"b",)"));
    ASSERT_TRUE(a && b);
    // Both events fall back to kFallback, 1000 ms, shown as 1970-01-01T00:00:01.000Z, followed by
    // the model m and the input count 1. Entries that differ only in id and cost share one
    // migration id.
    EXPECT_EQ(migration_id(*a), "openclaw:s1:1970-01-01T00:00:01.000Z:m:1:0:0:0:0");
    EXPECT_EQ(migration_id(*a), migration_id(*b));
}

}  // namespace

/*
 * Tests parse_session_files, which reads a session's updates.jsonl (and an optional summary.json)
 * into priced entries, and pricing_candidates, which lists the catalog names to try for a model.
 * The GrokSession fixture writes lines into sessions/dir-7 under a temporary directory and parses
 * them against a two-model catalog. turn() builds one turn_completed line whose usage, _meta and
 * trailing top-level text each test can vary. Together the tests cover cache splitting, timestamp
 * choice, per-model rows, session and model fallbacks, de-duplication, cost choice and the lines
 * that are rejected.
 */
#include "meterly_adapter_grok/parser.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace meterly_adapter_grok::parser;
using meterly_adapter_grok::paths::GrokSessionFiles;
using meterly_core::types::CostOrigin;

std::string turn(const std::string& usage, const std::string& meta = R"({"eventId":"e1"})",
                 const std::string& extra = "") {
    // The default line has timestamp 1735787045.9 seconds, session s-1 and event e1. Because "}}"
    // closes update and params, extra lands at the top level; one test uses it to add a second
    // "timestamp" key.
    return R"({"timestamp":1735787045.9,"params":{"sessionId":"s-1","_meta":)" + meta +
           R"(,"update":{"sessionUpdate":"turn_completed","usage":)" + usage + "}}" + extra + "}";
}

PricingMap small_catalog() {
    PricingMap catalog;
    // grok-4 also has a cache-read price; grok-3-mini is listed only under "xai/", so a bare
    // "grok-3-mini" is priced only through the candidate that adds that prefix.
    catalog.insert(
        "grok-4",
        {.input_cost_per_token = 3e-6, .output_cost_per_token = 15e-6, .cache_read_input_token_cost = 0.75e-6});
    catalog.insert("xai/grok-3-mini", {.input_cost_per_token = 0.3e-6, .output_cost_per_token = 0.5e-6});
    return catalog;
}

class GrokSession : public ::testing::Test {
protected:
    std::vector<LoadedEntry> read(const std::vector<std::string>& lines,
                                  const std::optional<std::string>& summary = std::nullopt) {
        std::string text;
        // Each line ends with a newline; the directory name dir-7 is what a line with no session
        // id falls back to.
        for (const auto& line : lines) text += line + '\n';
        GrokSessionFiles files{dir_.write("sessions/dir-7/updates.jsonl", text), std::nullopt};
        if (summary) files.summary = dir_.write("sessions/dir-7/summary.json", *summary);
        auto entries = parse_session_files(files, catalog_);
        // A parse error fails the test here, and an empty list is returned so the caller can still
        // run.
        EXPECT_TRUE(entries.has_value());
        return entries ? *entries : std::vector<LoadedEntry>{};
    }

    meterly_test::TempDir dir_;
    PricingMap catalog_ = small_catalog();
};

TEST_F(GrokSession, CachedPartsComeOutOfTheInput) {
    // Cached parts come out of the input, and each is capped by what remains. With 1000 input, 600
    // read and 500 creation, the input left is 400, so creation is capped at 400 and input becomes
    // 0. A read of 1200 is capped at 1000. With 100 read and 200 creation, 700 input is left.
    const struct {
        std::string usage;
        std::uint64_t input, cache_read, cache_creation;
    } cases[] = {
        {R"({"inputTokens":1000,"cachedReadTokens":600,"cacheCreationTokens":500,"outputTokens":1})", 0, 600, 400},
        {R"({"inputTokens":1000,"cachedReadTokens":1200,"cacheCreationTokens":500,"outputTokens":1})", 0, 1000, 0},
        {R"({"inputTokens":1000,"cachedReadTokens":100,"cacheCreationTokens":200,"outputTokens":1})", 700, 100, 200},
    };
    for (const auto& c : cases) {
        const auto entries = read({turn(c.usage)});
        ASSERT_EQ(entries.size(), 1u) << c.usage;
        const auto& usage = entries[0].usage;
        EXPECT_EQ(usage.input_tokens, c.input) << c.usage;
        EXPECT_EQ(usage.cache_read_input_tokens, c.cache_read) << c.usage;
        EXPECT_EQ(usage.cache_creation_input_tokens, c.cache_creation) << c.usage;
        EXPECT_EQ(usage.output_tokens, 1u);
    }
    // Reasoning alone makes a row count, but is not reported apart.
    const auto reasoning = read({turn(R"({"reasoningTokens":5})")});
    ASSERT_EQ(reasoning.size(), 1u);
    EXPECT_EQ(reasoning[0].reasoning_tokens, 0u);
    // A total and a tick cost without any per-kind count give no row, unlike a grok.db row, where
    // a total alone is kept.
    EXPECT_TRUE(read({turn(R"({"totalTokens":5,"costUsdTicks":9})")}).empty());
}

TEST_F(GrokSession, TimeIsTheAgentsMillisecondsElseWholeSeconds) {
    // A positive agentTimestampMs is used as is, with any fraction dropped. A zero, negative,
    // below-one or string agent time falls back to the whole seconds of timestamp × 1000. A
    // string, below-one or null timestamp gives 0.
    const struct {
        std::string meta;
        std::string timestamp;
        TimestampMs ms;
    } cases[] = {
        {R"({"agentTimestampMs":1735787045600})", "1735787045.9", 1735787045600},
        {R"({"agentTimestampMs":1735787045600.7})", "1", 1735787045600},
        {R"({"agentTimestampMs":0})", "1735787045.9", 1735787045000},
        {R"({"agentTimestampMs":0.5})", "1735787045", 1735787045000},
        {R"({"agentTimestampMs":-5})", "1735787045", 1735787045000},
        {R"({"agentTimestampMs":"1735787045600"})", "1735787045", 1735787045000},
        {"{}", R"("1735787045")", 0},
        {"{}", "0.99", 0},
        {"{}", "null", 0},
        // Beyond the range: held at the largest instant, never undefined.
        {R"({"agentTimestampMs":18446744073709551615})", "1", 9223372036854775807},
        {R"({"agentTimestampMs":1e300})", "1", 9223372036854775807},
        {"{}", "9223372036854775807", 9223372036854775807},
        {"{}", "1e300", 9223372036854775807},
        {"{}", "100000000000000000000000000", 9223372036854775807},
    };
    for (const auto& c : cases) {
        // The line has no sessionId, so only the time fields vary between cases.
        const std::string line = R"({"timestamp":)" + c.timestamp + R"(,"params":{"_meta":)" + c.meta +
                                 R"(,"update":{"sessionUpdate":"turn_completed","usage":{"outputTokens":1}}}})";
        const auto entries = read({line});
        ASSERT_EQ(entries.size(), 1u) << line;
        EXPECT_EQ(entries[0].timestamp_ms, c.ms) << line;
    }
}

TEST_F(GrokSession, ModelUsageGivesOneRowPerModelInNameOrder) {
    const std::string split =
        R"({"inputTokens":9,"outputTokens":9,"costUsdTicks":1,"modelUsage":{"grok-4":{"inputTokens":100,"outputTokens":10,"costUsdTicks":25000000000},"grok-3-mini":{"inputTokens":50,"outputTokens":5}}})";
    const auto entries = read({turn(split)});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].model, "grok-3-mini");
    EXPECT_EQ(entries[0].cost_origin, CostOrigin::calculated);
    EXPECT_DOUBLE_EQ(entries[0].cost_usd, 50 * 0.3e-6 + 5 * 0.5e-6);  // no ticks: priced from the catalog
    EXPECT_EQ(entries[1].model, "grok-4");
    EXPECT_EQ(entries[1].cost_origin, CostOrigin::reported);
    EXPECT_EQ(entries[1].cost_usd, 2.5);
    // The per-model rows keep the line's event id and session.
    EXPECT_EQ(entries[1].id, "e1");
    EXPECT_EQ(entries[1].session.view(), "s-1");

    // An empty or absent split falls back to the top-level counts under the session's model.
    const std::string top = R"({"inputTokens":10,"outputTokens":1,"modelUsage":{}})";
    EXPECT_EQ(read({turn(top)})[0].model, "unknown");
    // The session's model comes from current_model_id in summary.json; without a summary it is
    // "unknown".
    EXPECT_EQ(read({turn(top)}, R"({"current_model_id":"grok-4","info":{"id":"sum-1"}})")[0].model, "grok-4");
}

TEST_F(GrokSession, SummaryNamesTheSessionUnlessTheLineDoes) {
    const std::string no_session =
        R"({"params":{"update":{"sessionUpdate":"turn_completed","usage":{"outputTokens":1}}}})";
    // This line names no session, so its session falls back to the folder name unless the summary
    // gives info.id.
    EXPECT_EQ(read({no_session})[0].session.view(), "dir-7");
    EXPECT_EQ(read({no_session}, R"({"info":{"id":"sum-1"},"current_model_id":"grok-4"})")[0].session.view(), "sum-1");
    // A summary whose info is not an object, which has a duplicate key, which is cut short, or
    // which is an array is ignored as a whole, so the model falls back to "unknown" as well.
    for (const char* unusable : {R"({"info":"x","current_model_id":"grok-4"})", R"({"info":{"id":"a","id":"b"}})",
                                 R"({"current_model_id":"grok-4")", "[]"}) {
        const auto entries = read({no_session}, unusable);
        EXPECT_EQ(entries[0].session.view(), "dir-7") << unusable;
        EXPECT_EQ(entries[0].model, "unknown") << unusable;
    }
}

TEST_F(GrokSession, RepeatedRowsInOneFileCountOnce) {
    const std::string usage = R"({"inputTokens":10,"outputTokens":1})";
    const std::string no_id = R"({"agentTimestampMs":5})";
    // Two lines with the same event id and model count once, even when their counts differ, and
    // the first is kept. Lines without an id count once only when every field matches, so a change
    // in the counts keeps both.
    const auto entries = read({
        turn(usage), turn(R"({"inputTokens":99})"),             // same event and model: once
        turn(usage, no_id), turn(usage, no_id),                 // no id, everything equal: once
        turn(R"({"inputTokens":11,"outputTokens":1})", no_id),  // other counts: kept
    });
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].usage.input_tokens, 10u);
    // Lines without an event id come out with an empty id.
    EXPECT_EQ(entries[1].id, "");
    EXPECT_EQ(entries[2].usage.input_tokens, 11u);
}

TEST_F(GrokSession, AReportedCostAboveZeroWinsElseTheCatalogPrices) {
    const std::string ticks = R"({"inputTokens":1000,"outputTokens":100,"costUsdTicks":25000000000})";
    // A tick cost of zero is not taken as a reported price, so the catalog price of 0.0045
    // applies.
    const std::string free = R"({"inputTokens":1000,"outputTokens":100,"costUsdTicks":0})";
    const double catalog_cost = 1000 * 3e-6 + 100 * 15e-6;
    // The model name is kept verbatim in the entry, but it is priced through the candidate
    // "grok-4" that pricing_candidates derives from it.
    const std::string model = R"({"current_model_id":"[grok] grok-4-build"})";
    const struct {
        std::string usage;
        double cost;
    } cases[] = {
        {ticks, 2.5},
        {free, catalog_cost},
    };
    for (const auto& c : cases) {
        const auto entries = read({turn(c.usage)}, model);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_DOUBLE_EQ(entries[0].cost_usd, c.cost) << c.usage;
        EXPECT_NE(entries[0].cost_origin, CostOrigin::none);
        EXPECT_EQ(entries[0].model, "[grok] grok-4-build");
    }
    // A model that no candidate matches in the catalog gets a cost of 0 and no cost origin.
    const auto unknown = read({turn(free)}, R"({"current_model_id":"grok-9"})");
    EXPECT_EQ(unknown[0].cost_usd, 0.0);
    EXPECT_EQ(unknown[0].cost_origin, CostOrigin::none);
}

TEST_F(GrokSession, LinesThatAreNotCompletedTurnsGiveNothing) {
    const auto entries = read({
        R"({"params":{"update":{"sessionUpdate":"turn_started","usage":{"outputTokens":1}},"x":"turn_completed"}})",
        R"({"params":{"update":{"sessionUpdate":"turn_completed"}}})",
        R"({"params":{"update":{"sessionUpdate":"turn_completed","usage":null}}})",
        R"({"params":null,"x":"turn_completed"})",
        // Faults that reject the line.
        R"({"params":"turn_completed"})",
        turn(R"({"outputTokens":1})", "[]"),
        turn(R"({"outputTokens":1,"outputTokens":2})"),
        turn(R"({"outputTokens":1,"modelUsage":[]})"),
        turn(R"({"outputTokens":1,"modelUsage":{"a":1}})"),
        turn(R"({"outputTokens":1,"modelUsage":{"a":{"outputTokens":1},"a":{"outputTokens":2}}})"),
        turn(R"({"outputTokens":1})", R"({"eventId":"x"})", R"(,"timestamp":2)"),
        turn(R"({"outputTokens":1})").substr(0, 60),
        R"({"params":{"update":{"sessionUpdate":"turn_completed","usage":{"outputTokens":1}}}} trailing)",
    });
    EXPECT_TRUE(entries.empty());
}

TEST_F(GrokSession, UnreadableUpdatesFileIsAnError) {
    // A directory at the updates path cannot be read, so the whole parse fails; an empty file, by
    // contrast, succeeds with no entries.
    fs::create_directories(dir_ / "sessions/d/updates.jsonl");
    EXPECT_FALSE(parse_session_files({dir_ / "sessions/d/updates.jsonl", std::nullopt}, catalog_));
    EXPECT_TRUE(read({}).empty());
}

TEST(GrokPricing, CandidatesDropThePrefixAndTheBuildSuffix) {
    // The "[grok] " prefix and surrounding blanks are removed, and each name is tried bare, then
    // under "xai/" and "x-ai/". A "-build" suffix adds the same three names without it, after the
    // first three.
    EXPECT_EQ(pricing_candidates("[grok] grok-code-fast-build"),
              (std::vector<std::string>{"grok-code-fast-build", "xai/grok-code-fast-build", "x-ai/grok-code-fast-build",
                                        "grok-code-fast", "xai/grok-code-fast", "x-ai/grok-code-fast"}));
    EXPECT_EQ(pricing_candidates(" grok-4 "), (std::vector<std::string>{"grok-4", "xai/grok-4", "x-ai/grok-4"}));
    EXPECT_EQ(pricing_candidates("[grok]  "), std::vector<std::string>{});
    // Without a space after "[grok]", the prefix is kept as part of the name.
    EXPECT_EQ(pricing_candidates("[grok]grok-4"),
              (std::vector<std::string>{"[grok]grok-4", "xai/[grok]grok-4", "x-ai/[grok]grok-4"}));
}

}  // namespace

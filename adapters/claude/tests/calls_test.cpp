#include "meterly_adapter_claude/calls.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meterly_adapter_claude/detail/loader.hpp"

namespace {

using namespace meterly_adapter_claude;
using meterly_adapter_common::TokenCounts;
using meterly_core::pricing::Pricing;
using meterly_core::pricing::PricingMap;
using meterly_core::types::CacheCreationSplit;
using meterly_core::types::CostOrigin;
using meterly_core::types::SharedText;
using parser::CallLine;

CallLine line(const char* id, std::uint64_t output, bool stopped, long long time = 1000, const char* session = "s1",
              const char* model = "claude-x") {
    CallLine l;
    l.message_id = id;
    l.session = SharedText(std::string_view(session));
    l.model = model;
    l.timestamp_ms = time;
    l.stopped = stopped;
    l.counts = TokenCounts{3, output, 10, 400, 0};
    return l;
}

TEST(ClaudeCalls, TheLargestOutputThenAStopReasonThenTheLaterLineGivesTheCounts) {
    const struct {
        std::uint64_t kept_output;
        bool kept_stopped;
        std::uint64_t later_output;
        bool later_stopped;
        bool later_wins;
    } cases[] = {
        {1, false, 240, true, true},     // the placeholder, then the final count
        {240, true, 1, false, false},    // a copy of the placeholder read after the final count
        {7, false, 9, false, true},      // a larger placeholder
        {240, false, 240, true, true},   // a tie: the line with a stop reason
        {240, true, 240, false, false},  //
        {240, true, 240, true, true},    // a tie of equals: the later line
        {240, false, 240, false, true},  //
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            calls::gives_counts(line("m", c.kept_output, c.kept_stopped), line("m", c.later_output, c.later_stopped)),
            c.later_wins)
            << c.kept_output << (c.kept_stopped ? " stopped" : "") << " then " << c.later_output
            << (c.later_stopped ? " stopped" : "");
    }
}

TEST(ClaudeCalls, OneCallPerMessageIdWithItsEarliestTimeAndSession) {
    calls::CallTable table;
    table.add(line("m1", 1, false, 5000, "fork", "claude-a"));  // a fork's copy, read first
    table.add(line("m2", 4, true, 6000));
    table.add(line("m1", 1, false, 2000, "s1", "claude-a"));    // the original, earlier
    table.add(line("m1", 300, true, 2100, "s1", "claude-b"));   // its last block
    table.add(line("m1", 2, false, 1900, "side", "claude-c"));  // an even earlier copy, placeholder count
    const std::vector<CallLine> calls = table.take();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].message_id, "m1");
    EXPECT_EQ(calls[0].counts.output, 300u);
    EXPECT_EQ(calls[0].model, "claude-b");
    EXPECT_EQ(calls[0].timestamp_ms, 1900);
    EXPECT_EQ(calls[0].session.view(), "side");
    EXPECT_EQ(calls[1].message_id, "m2");
    EXPECT_EQ(table.size(), 0u);
}

// Five-minute writes at the catalog's cache-write rate, one-hour writes at
// twice the input rate; a write of unknown lifetime is a five-minute one.
TEST(ClaudeCalls, CacheWritesArePricedByLifetime) {
    PricingMap catalog;
    catalog.insert("claude-x", Pricing{.input_cost_per_token = 1e-6,
                                       .output_cost_per_token = 5e-6,
                                       .cache_creation_input_token_cost = 1.25e-6,
                                       .cache_read_input_token_cost = 0.1e-6});
    const struct {
        std::uint64_t cache_write;
        std::uint64_t one_hour;
        double cost;
    } cases[] = {
        {100, 0, 125e-6},
        {100, 100, 200e-6},
        {100, 40, 60 * 1.25e-6 + 40 * 2e-6},
    };
    for (const auto& c : cases) {
        CallLine call = line("m", 0, true);
        call.counts = TokenCounts{0, 0, c.cache_write, 0, 0};
        call.one_hour_writes = c.one_hour;
        meterly_adapter_common::CandidateMemo memo;
        const auto entry = loader::entry_of(std::move(call), catalog, memo);
        EXPECT_NEAR(entry.cost_usd, c.cost, 1e-12) << c.one_hour;
        EXPECT_EQ(entry.usage.cache_writes(), c.cache_write);
        EXPECT_EQ(entry.cost_origin, CostOrigin::calculated);
    }
}

// The names the agent writes: dated API names (Bedrock writes them too),
// undated ones and Vertex's "@" form, all priced by the shipped catalog.
TEST(ClaudeCalls, ModelNamesAsWrittenArePricedByTheShippedCatalog) {
    const PricingMap& catalog = PricingMap::embedded();
    meterly_adapter_common::CandidateMemo memo;
    const auto cost_of = [&](const char* model) {
        CallLine call = line("m", 1000, true, 1774758934505, "s1", model);
        call.counts = TokenCounts{1000, 1000, 1000, 1000, 0};
        const auto entry = loader::entry_of(std::move(call), catalog, memo);
        EXPECT_EQ(entry.cost_origin, CostOrigin::calculated) << model;
        return entry.cost_usd;
    };
    for (const char* model : {"claude-sonnet-4-5-20250929", "claude-opus-4-1-20250805", "claude-haiku-4-5-20251001",
                              "claude-sonnet-4-6", "claude-opus-4-5", "claude-3-5-haiku-20241022"}) {
        EXPECT_GT(cost_of(model), 0.0) << model;
    }
    EXPECT_DOUBLE_EQ(cost_of("claude-sonnet-4-5@20250929"), cost_of("claude-sonnet-4-5-20250929"));
    EXPECT_DOUBLE_EQ(cost_of("claude-opus-4-1@20250805"), cost_of("claude-opus-4-1-20250805"));
    EXPECT_DOUBLE_EQ(cost_of("claude-haiku-4-5@20251001"), cost_of("claude-haiku-4-5-20251001"));
}

}  // namespace

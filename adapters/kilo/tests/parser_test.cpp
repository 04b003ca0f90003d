/*
 * Tests how one Kilo message, parsed from JSON text, becomes a priced usage entry. The cases cover
 * which messages yield an entry, how the id, session and timestamp are filled, how token counts
 * are split and saturated, when a recorded cost stands, and which catalog names a model is priced
 * under. Every case parses with one JsonTextReader and passes the result to message_value_to_entry
 * with fixed row ids and a two-model catalog.
 */
#include "meterly_adapter_kilo/detail/parser.hpp"

#include <gtest/gtest.h>

#include "meterly_adapter_common/json_text.hpp"

namespace {

using meterly_adapter_common::jsonl::JsonTextReader;
using meterly_adapter_kilo::parser::KiloMessage;
using meterly_adapter_kilo::parser::message_value_to_entry;
using meterly_adapter_kilo::parser::model_candidates;
using meterly_core::pricing::PricingMap;
using meterly_core::types::CostOrigin;
using meterly_core::types::LoadedEntry;

// $1 per million input tokens, $2 per million output tokens under the model;
// ten times that under the open_router name.
PricingMap small_catalog() {
    PricingMap catalog;
    // Only input and output rates are given, so any cache cost the tests expect comes from the
    // catalog's own defaults.
    catalog.load_json(
        R"({"kilo-test-model": {"input_cost_per_token": 1e-6, "output_cost_per_token": 2e-6},
        "open_router/kilo-test-model": {"input_cost_per_token": 1e-5, "output_cost_per_token": 2e-5}})");
    return catalog;
}

// Converts with "row-7" and "row-ses" as the row's id and session and "/data/kilo.db" as the
// database path. Text that does not parse gives no entry, just like a message the converter
// rejects.
class KiloMessages : public ::testing::Test {
protected:
    std::optional<LoadedEntry> entry(std::string_view json) {
        const auto message = reader_.read<KiloMessage>(json);
        // Parse failure and rejection both show up as an empty optional, so the cases below cannot
        // tell the two apart.
        if (!message) return std::nullopt;
        return message_value_to_entry(*message, "row-7", "row-ses", "/data/kilo.db", catalog_);
    }

    JsonTextReader reader_;
    const PricingMap catalog_ = small_catalog();
};

TEST_F(KiloMessages, AssistantMessageWithItsOwnIds) {
    // Keys the message does not declare, such as "extra", are ignored and do not reject it.
    const auto e = entry(R"({"role":"assistant","id":"msg_1","session_id":"ses_1","modelID":"kilo-test-model",
        "providerID":"kilo","time":{"created":1720000000123},
        "tokens":{"input":100,"output":20,"reasoning":5,"total":130,"cache":{"read":3,"write":2}},"extra":[1]})");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->id, "msg_1");
    EXPECT_EQ(e->session.str(), "ses_1");
    EXPECT_EQ(e->model, "kilo-test-model");
    EXPECT_EQ(e->timestamp_ms, 1720000000123);
    // The itemised counts sum to 100+20+5+3+2 = 130, which equals the total, so no excess moves
    // into output or reasoning.
    const auto& u = e->usage;
    EXPECT_EQ(u.input_tokens, 100u);
    EXPECT_EQ(u.output_tokens, 20u);
    EXPECT_EQ(u.cache_read_input_tokens, 3u);
    EXPECT_EQ(u.cache_creation_input_tokens, 2u);
    EXPECT_EQ(e->reasoning_tokens, 5u);
    // 100 input, 25 output (reasoning billed as output); cache reads and writes at
    // the catalog's default rates (a tenth and 1.25 times the input rate).
    EXPECT_DOUBLE_EQ(e->cost_usd, 100 * 1e-6 + 25 * 2e-6 + 3 * 1e-7 + 2 * 1.25e-6);
    // The message has no "cost" field, so the cost is calculated from the catalog.
    EXPECT_EQ(e->cost_origin, CostOrigin::calculated);
}

TEST_F(KiloMessages, RowIdsStandInForMissingOnes) {
    const auto e = entry(R"({"role":"assistant","modelID":"m","time":{"created":1720000000},"tokens":{"input":1}})");
    ASSERT_TRUE(e);
    // With no id of its own, the entry id is the database path, a colon and the row id; with no
    // session of its own, the row's session is used.
    EXPECT_EQ(e->id, "/data/kilo.db:row-7");
    EXPECT_EQ(e->session.str(), "row-ses");
    EXPECT_EQ(e->timestamp_ms, 1720000000000);  // seconds
}

// Values below 10^12 are multiplied by 1000. For example, 999999999999 becomes 999999999999000,
// while 10^12 and above pass through unchanged.
TEST_F(KiloMessages, CreatedBelowTenToTheTwelfthIsSeconds) {
    const struct {
        const char* created;
        std::int64_t timestamp_ms;
    } cases[] = {
        {"1", 1000},
        {"999999999999", 999999999999000},
        {"1000000000000", 1000000000000},  // 10^12 itself is milliseconds here
        {"1720000000123", 1720000000123},
    };
    for (const auto& c : cases) {
        // Only the created value changes between cases; everything else is a minimal valid
        // assistant message.
        const auto e = entry(std::string(R"({"role":"assistant","modelID":"m","time":{"created":)") + c.created +
                             R"(},"tokens":{"input":1}})");
        ASSERT_TRUE(e) << c.created;
        EXPECT_EQ(e->timestamp_ms, c.timestamp_ms) << c.created;
    }
}

// An entry needs all of the following: a role of exactly "assistant" (surrounding spaces trimmed,
// case kept), a model that is not blank, a positive integer "created" inside a "time" object, a
// "tokens" object with a nonzero count, and text that parses as one JSON object.
TEST_F(KiloMessages, WhatMakesAnEntry) {
    struct Case {
        const char* json;
        bool entry;
    };
    const Case cases[] = {
        {R"({"role":"assistant","modelID":"m","time":{"created":5},"tokens":{"input":1}})", true},
        {R"({"role":" assistant ","modelID":"m","time":{"created":5},"tokens":{"input":1}})", true},
        {R"({"role":"Assistant","modelID":"m","time":{"created":5},"tokens":{"input":1}})", false},
        {R"({"role":"user","modelID":"m","time":{"created":5},"tokens":{"input":1}})", false},
        {R"({"modelID":"m","time":{"created":5},"tokens":{"input":1}})", false},
        {R"({"role":"assistant","modelID":"m","time":{"created":5}})", false},
        {R"({"role":"assistant","modelID":"m","time":{"created":5},"tokens":[1]})", false},
        {R"({"role":"assistant","modelID":"m","time":{"created":5},"tokens":{"input":0,"total":0}})", false},
        {R"({"role":"assistant","modelID":"  ","time":{"created":5},"tokens":{"input":1}})", false},
        {R"({"role":"assistant","time":{"created":5},"tokens":{"input":1}})", false},
        {R"({"role":"assistant","modelID":"m","time":{"created":0},"tokens":{"input":1}})", false},
        {R"({"role":"assistant","modelID":"m","time":{"created":-5},"tokens":{"input":1}})", false},
        {R"({"role":"assistant","modelID":"m","time":{"created":5.5},"tokens":{"input":1}})", false},
        {R"({"role":"assistant","modelID":"m","time":{"created":"5"},"tokens":{"input":1}})", false},
        {R"({"role":"assistant","modelID":"m","time":5,"tokens":{"input":1}})", false},
        {R"({"role":"assistant","modelID":"m","tokens":{"input":1}})", false},
        // Counts that are not non-negative integers read as 0.
        {R"({"role":"assistant","modelID":"m","time":{"created":5},"tokens":{"input":-1,"output":1.5}})", false},
        // A repeated declared key makes the message invalid, inside the tokens too.
        {R"({"role":"assistant","role":"assistant","modelID":"m","time":{"created":5},"tokens":{"input":1}})", false},
        {R"({"role":"assistant","modelID":"m","time":{"created":5},"tokens":{"input":1,"input":2}})", false},
        {R"({"role":"assistant","modelID":"m","time":{"created":5},"tokens":{"input":1})", false},
        {R"([])", false},
    };
    // The JSON text goes into the failure message so that a failing case can be identified.
    for (const Case& c : cases) EXPECT_EQ(entry(c.json).has_value(), c.entry) << c.json;
}

// In the second message the itemised counts are 10 + 5 + 1 = 16 against a total of 40. The 24 left
// over is added to reasoning, giving 25, while output stays 5.
TEST_F(KiloMessages, TotalAboveTheCountsIsOutputOrReasoning) {
    // Nothing itemised: the total is the output.
    auto e = entry(R"({"role":"assistant","modelID":"m","time":{"created":5},"tokens":{"total":50}})");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->usage.output_tokens, 50u);
    EXPECT_EQ(e->reasoning_tokens, 0u);
    // With an output, the excess is reasoning; a wrongly shaped cache counts 0.
    e = entry(R"({"role":"assistant","modelID":"m","time":{"created":5},
        "tokens":{"input":10,"output":5,"reasoning":1,"total":40,"cache":"x"}})");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->usage.output_tokens, 5u);
    EXPECT_EQ(e->reasoning_tokens, 25u);
    // Huge counts saturate instead of wrapping.
    e = entry(R"({"role":"assistant","modelID":"m","time":{"created":5},
        "tokens":{"input":18446744073709551615,"output":1,"reasoning":18446744073709551615}})");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->reasoning_tokens, 18446744073709551615u);
}

TEST_F(KiloMessages, RecordedCost) {
    const std::string base = R"({"role":"assistant","modelID":"kilo-test-model","time":{"created":5},
        "tokens":{"input":1000000})";
    struct Case {
        std::string cost_key;
        double cost;
        CostOrigin origin;
    };
    const Case cases[] = {
        // A recorded cost stands whatever its value; 0 still looks
        // for a price (and here finds one, so nothing is unpriced).
        {R"(,"cost":0.12)", 0.12, CostOrigin::reported},
        {R"(,"cost":0)", 0.0, CostOrigin::reported},
        {R"(,"cost":"0.5")", 1.0, CostOrigin::calculated},
        {"", 1.0, CostOrigin::calculated},
    };
    for (const Case& c : cases) {
        const auto e = entry(base + c.cost_key + "}");
        ASSERT_TRUE(e) << c.cost_key;
        EXPECT_DOUBLE_EQ(e->cost_usd, c.cost) << c.cost_key;
        EXPECT_EQ(e->cost_origin, c.origin) << c.cost_key;
    }
    // A negative recorded cost is no cost at all.
    const auto negative = entry(base + R"(,"cost":-0.5})");
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->cost_origin, CostOrigin::none);

    // An unknown model with a recorded 0 is named as unpriced; with a positive
    // recorded cost it is not.
    auto e = entry(R"({"role":"assistant","modelID":"no-such-model-kilo","time":{"created":5},
        "tokens":{"input":1},"cost":0})");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->cost_origin, CostOrigin::none);
    e = entry(R"({"role":"assistant","modelID":"no-such-model-kilo","time":{"created":5},
        "tokens":{"input":1},"cost":0.5})");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->cost_origin, CostOrigin::reported);
}

TEST_F(KiloMessages, ProviderPrefixedNameFirstWhenTheCatalogHasIt) {
    // The provider "open-router" maps to the catalog prefix "open_router/", which comes first only
    // because the catalog has that name. Other providers, or no provider at all, give the bare
    // model alone.
    EXPECT_EQ(model_candidates("kilo-test-model", "open-router", catalog_),
              (std::vector<std::string>{"open_router/kilo-test-model", "kilo-test-model"}));
    EXPECT_EQ(model_candidates("kilo-test-model", "kilo", catalog_), (std::vector<std::string>{"kilo-test-model"}));
    EXPECT_EQ(model_candidates("kilo-test-model", "unknown", catalog_), (std::vector<std::string>{"kilo-test-model"}));
    EXPECT_EQ(model_candidates("kilo-test-model", "anthropic", catalog_),
              (std::vector<std::string>{"kilo-test-model"}));
    EXPECT_EQ(model_candidates("kilo-test-model", std::nullopt, catalog_),
              (std::vector<std::string>{"kilo-test-model"}));

    const auto e = entry(R"({"role":"assistant","modelID":"kilo-test-model","providerID":"open-router",
        "time":{"created":5},"tokens":{"input":1000000}})");
    ASSERT_TRUE(e);
    // Priced under the prefixed name at $10 per million: 1,000,000 × 1e-5 = 10.0.
    EXPECT_DOUBLE_EQ(e->cost_usd, 10.0);
}

}  // namespace

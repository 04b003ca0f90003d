/*
 * Exercises the OpenCode parser through two of its steps: the list of pricing names tried for a
 * model and provider, and the conversion of one message's JSON into a loaded entry. The fixture
 * reads the JSON with a JsonTextReader and converts it against a one-model catalog, so a pricing
 * outcome depends only on whether the model is "m". The session-message cases go through
 * session_message_value_to_entry, which takes the raw text, the row's ids and the row's creation
 * time.
 */
#include "meterly_adapter_opencode/parser.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using meterly_adapter_common::jsonl::JsonTextReader;
using meterly_adapter_opencode::parser::message_value_to_entry_inner;
using meterly_adapter_opencode::parser::open_code_model_candidates;
using meterly_adapter_opencode::parser::OpenCodeMessage;
using meterly_adapter_opencode::parser::pricing_time_of;
using meterly_adapter_opencode::parser::session_message_value_to_entry;
using meterly_core::types::CostOrigin;
using meterly_core::types::LoadedEntry;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Each case lists the expected names in order. A dotted or packed version at the end gains a
// dashed form ("4.5" to "4-5", "41" to "4-1"). A known provider adds the same names prefixed with
// it, with its "-" turned into "_", while "unknown" adds none and an empty provider still yields
// "/gpt-5". "claude-3.5-sonnet", "4.x" and "4a.5" keep only their own name, and "k2p6" and
// "gemini-3-pro-high" are replaced outright by another model name.
TEST(OpenCodeCandidates, Forms) {
    struct Case {
        std::string model;
        std::string provider;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"claude-sonnet-4.5",
         "github-copilot",
         {"claude-sonnet-4.5", "claude-sonnet-4-5", "github_copilot/claude-sonnet-4.5",
          "github_copilot/claude-sonnet-4-5"}},
        {"claude-sonnet-4.5", "unknown", {"claude-sonnet-4.5", "claude-sonnet-4-5"}},
        {"claude-opus-41",
         "anthropic",
         {"claude-opus-41", "claude-opus-4-1", "anthropic/claude-opus-41", "anthropic/claude-opus-4-1"}},
        {"claude-sonnet-3.7-x", "unknown", {"claude-sonnet-3.7-x", "claude-sonnet-3-7-x"}},
        {"claude-haiku-.5", "unknown", {"claude-haiku-.5", "claude-haiku--5"}},
        {"claude-opus-4.x", "unknown", {"claude-opus-4.x"}},
        {"claude-opus-4-1", "unknown", {"claude-opus-4-1"}},
        {"claude-opus-4a.5", "unknown", {"claude-opus-4a.5"}},
        {"claude-3.5-sonnet", "anthropic", {"claude-3.5-sonnet", "anthropic/claude-3.5-sonnet"}},
        {"k2p6", "moonshot-ai", {"kimi-k2.6", "moonshot_ai/kimi-k2.6"}},
        {"gemini-3-pro-high", "google", {"gemini-3-pro-preview", "google/gemini-3-pro-preview"}},
        {"gpt-5", "", {"gpt-5", "/gpt-5"}},
    };
    // The model and provider are streamed so that a failure names its case.
    for (const Case& c : cases) {
        EXPECT_THAT(open_code_model_candidates(c.model, c.provider), ElementsAreArray(c.names))
            << c.model << " " << c.provider;
    }
}

// Each test reads JSON through reader_ and prices it against catalog_, which is built afresh for
// every test.
class OpenCodeMessages : public ::testing::Test {
protected:
    // The message JSON as an entry (database row ids given).
    std::optional<LoadedEntry> entry(std::string_view json, std::optional<std::string_view> row_id = "row-id") {
        auto message = reader_.read<OpenCodeMessage>(json);
        EXPECT_TRUE(message) << json;
        if (!message) return std::nullopt;
        // The session id "ses" is passed only together with a row id, so a call with std::nullopt
        // exercises the fallbacks for both; the pricing time is the one the parser derives from
        // the message itself.
        return message_value_to_entry_inner(*message, row_id,
                                            row_id ? std::optional<std::string_view>("ses") : std::nullopt, catalog_,
                                            pricing_time_of(*message));
    }

    // A small catalog that prices only "m".
    static meterly_core::pricing::PricingMap small_catalog() {
        meterly_core::pricing::PricingMap catalog;
        meterly_core::pricing::Pricing m;
        // Only input tokens cost anything under "m", so the output-only messages below price to 0.
        m.input_cost_per_token = 1e-6;
        catalog.insert("m", m);
        return catalog;
    }
    const meterly_core::pricing::PricingMap catalog_ = small_catalog();
    JsonTextReader reader_;
};

// The reported total is reconciled with the parts. With input 10, output 0, reasoning 5 and total
// 40, the 25 missing tokens become output. Once output is non-zero (3), reasoning becomes 40-10-3
// = 27 instead. A total alone becomes output, and a total below the parts (1+7+9 against 2)
// changes nothing.
TEST_F(OpenCodeMessages, TotalAdjustment) {
    const std::string base = R"({"modelID":"m","providerID":"p","tokens":)";
    auto e = entry(base + R"({"input":10,"output":0,"reasoning":5,"total":40}})");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->usage.output_tokens, 25u);
    EXPECT_EQ(e->reasoning_tokens, 5u);
    e = entry(base + R"({"input":10,"output":3,"reasoning":5,"total":40}})");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->usage.output_tokens, 3u);
    EXPECT_EQ(e->reasoning_tokens, 27u);
    e = entry(base + R"({"total":50}})");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->usage.output_tokens, 50u);
    e = entry(base + R"({"input":1,"cache":{"read":7,"write":9},"total":2}})");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->usage.cache_read_input_tokens, 7u);
    EXPECT_EQ(e->usage.cache_creation_input_tokens, 9u);
    EXPECT_EQ(e->usage.output_tokens, 0u);
}

// Each case must be rejected outright rather than produce a zero entry. A reported cost does not
// save all-zero counts, and counts that are negative, fractional or text void the whole message.
TEST_F(OpenCodeMessages, WhatYieldsNoEntry) {
    for (const char* json : {
             R"({"modelID":"m","providerID":"p"})",               // no tokens
             R"({"modelID":"m","providerID":"p","tokens":[1]})",  // tokens of the wrong shape
             R"({"modelID":"m","providerID":"p","tokens":{"input":0,"total":0},"cost":0.5})",  // all zero
             R"({"modelID":"m","tokens":{"input":1}})",                                        // no provider
             R"({"modelID":"  ","providerID":"p","tokens":{"input":1}})",                      // blank model
             R"({"modelID":"m","providerID":"p","tokens":{"input":-1,"output":1.5,"reasoning":"3"}})",
         }) {
        EXPECT_FALSE(entry(json)) << json;
    }
}

// The entry's id and session come from the arguments, not from the JSON's own "id" and
// "sessionID"; "time.created" is taken in milliseconds as written.
TEST_F(OpenCodeMessages, IdsTimesAndReportedCost) {
    auto e = entry(R"({"id":"own","sessionID":"own-ses","modelID":"m","providerID":"p","tokens":{"input":1},)"
                   R"("time":{"created":1735689600123},"cost":0.25})");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->id, "row-id");
    EXPECT_EQ(e->session.view(), "ses");
    EXPECT_EQ(e->timestamp_ms, 1735689600123);
    EXPECT_EQ(e->cost_usd, 0.25);
    EXPECT_EQ(e->cost_origin, CostOrigin::reported);

    // Without a row id, the id is empty and the session is "unknown". A fractional creation time
    // reads as 0, and a reported 0 for a model the catalog does not price gives origin none.
    e = entry(R"({"modelID":"zz-unpriced","providerID":"p","tokens":{"input":1},"time":{"created":1.5},"cost":0})",
              std::nullopt);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->id, "");
    EXPECT_EQ(e->session.view(), "unknown");
    EXPECT_EQ(e->timestamp_ms, 0);
    EXPECT_EQ(e->cost_usd, 0.0);
    EXPECT_EQ(e->cost_origin, CostOrigin::none);

    // "time" that is not an object is absent; a repeated key makes the record invalid.
    e = entry(R"({"modelID":"m","providerID":"p","tokens":{"input":1},"time":"yesterday","cost":"1"})");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->timestamp_ms, 0);
    EXPECT_EQ(e->cost_origin, CostOrigin::calculated);

    // A priced model whose tokens cost nothing: a reported 0 is a cost of 0, an
    // absent one is none.
    for (const auto& [cost, origin] :
         {std::pair{R"(,"cost":0)", CostOrigin::reported}, std::pair{"", CostOrigin::none}}) {
        // The same zero cost differs only in origin, depending on whether the message reported it.
        e = entry(std::string(R"({"modelID":"m","providerID":"p","tokens":{"output":1})") + cost + "}");
        ASSERT_TRUE(e) << cost;
        EXPECT_EQ(e->cost_usd, 0.0) << cost;
        EXPECT_EQ(e->cost_origin, origin) << cost;
    }
    // Reading alone fails on a repeated key, before any conversion is attempted.
    EXPECT_FALSE(reader_.read<OpenCodeMessage>(R"({"modelID":"m","modelID":"n"})"));
}

// v2 passes the fixed row ids "msg" and "ses" with the given row creation time.
TEST_F(OpenCodeMessages, SessionMessageModelProviderAndTime) {
    const auto v2 = [this](std::string_view json, std::int64_t time_created) {
        return session_message_value_to_entry(reader_, json, "msg", "ses", time_created, catalog_);
    };
    // A "model" object's "id" beats both its own "modelID" and the top-level one. "zz-a" is
    // unpriced, so the origin is none, and without "time" the row's creation time is used.
    auto e = v2(R"({"model":{"id":"zz-a","modelID":"b","providerID":"pa"},"modelID":"c","providerID":"pc",)"
                R"("tokens":{"input":1}})",
                1700000000000);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->model, "zz-a");
    EXPECT_EQ(e->cost_origin, CostOrigin::none);
    EXPECT_EQ(e->timestamp_ms, 1700000000000);
    EXPECT_EQ(e->id, "msg");
    EXPECT_EQ(e->session.view(), "ses");

    // Without "id", the object's "modelID" is used, and the message's own creation time replaces
    // the row's.
    e = v2(R"({"model":{"modelID":"b"},"modelID":"c","providerID":"pc","tokens":{"input":1},)"
           R"("time":{"created":5}})",
           1700000000000);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->model, "b");
    EXPECT_EQ(e->timestamp_ms, 5);

    // A "model" that is not an object falls back to the top-level "modelID".
    e = v2(R"({"model":7,"modelID":"c","providerID":"pc","tokens":{"input":1},"time":{"created":0}})", 1700000000000);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->model, "c");
    EXPECT_EQ(e->timestamp_ms, 0);  // the message's own 0 wins over the row's time

    EXPECT_FALSE(v2(R"({"model":{"id":"a"},"tokens":{"input":1}})", 0));  // no provider anywhere
    EXPECT_FALSE(v2("not json", 0));
}

}  // namespace

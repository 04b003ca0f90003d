/*
 * Tests the Hermes parser. A table of billing-provider and model pairs fixes how providers are
 * normalised. A one-model catalog then shows how the reported cost, the catalog price or neither
 * decides an entry's cost and its origin.
 */
#include "meterly_adapter_hermes/detail/parser.hpp"

#include <gtest/gtest.h>

namespace {

using meterly_adapter_hermes::parser::HermesEntry;
using meterly_adapter_hermes::parser::normalize_provider;
using meterly_adapter_hermes::parser::to_loaded_entry;
using meterly_core::pricing::PricingMap;
using meterly_core::types::CostOrigin;

TEST(HermesProvider, Normalisation) {
    struct Case {
        std::optional<std::string_view> billing;
        std::string_view model;
        std::string_view provider;
    };
    // Non-blank billing text always wins, even over a model naming another provider: "OpenRouter"
    // with a Claude model stays "openrouter". Only absent or blank billing falls back to the model
    // prefix.
    const Case cases[] = {
        {"Vertex-AI", "gemini-2.5-pro", "google"},
        {"vertex", "x", "google"},
        {"google_ai", "x", "google"},
        {"Gemini", "x", "google"},
        {"Claude", "x", "anthropic"},
        {"OpenAI-Codex", "x", "openai"},
        {"OpenRouter", "claude-sonnet-4", "openrouter"},
        {" groq ", "x", "groq"},
        {"Some-New-Cloud", "x", "some_new_cloud"},
        {std::nullopt, "o3-mini", "openai"},
        {std::nullopt, "O4-mini", "openai"},
        {std::nullopt, "omni", "hermes"},
        {std::nullopt, "gpt-4o", "openai"},
        {std::nullopt, "ChatGPT-4o-latest", "openai"},
        {std::nullopt, "Claude-Opus-4", "anthropic"},
        {std::nullopt, "claude/opus", "anthropic"},
        {std::nullopt, "claude", "hermes"},
        {std::nullopt, "gemini/2.5", "google"},
        {std::nullopt, "llama-3", "hermes"},
        {std::nullopt, "", "hermes"},
        {"   ", "gpt-5", "openai"},
        {"", "llama-3", "hermes"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalize_provider(c.billing, c.model), c.provider) << c.billing.value_or("<none>") << " " << c.model;
    }
}

// A session becomes one entry: its id (prefixed) within itself, its counts as
// recorded, and a cost reported above 0, else the catalog's (reasoning billed
// as output), else none for a model the catalog does not know.
TEST(HermesSessions, EntryOfASession) {
    PricingMap catalog;
    // One priced model: 1e-6 USD per input token and 2e-6 per output token.
    catalog.load_json(R"({"hermes-test-model": {"input_cost_per_token": 1e-6, "output_cost_per_token": 2e-6}})");
    struct Case {
        const char* model;
        double reported;
        double cost;
        CostOrigin origin;
    };
    const Case cases[] = {
        {"hermes-test-model", 0.25, 0.25, CostOrigin::reported},
        {"hermes-test-model", 0.0, 100 * 1e-6 + (20 + 5) * 2e-6, CostOrigin::calculated},
        {"no-such-model-hermes", 0.25, 0.25, CostOrigin::reported},
        {"no-such-model-hermes", 0.0, 0.0, CostOrigin::none},
    };
    for (const Case& c : cases) {
        HermesEntry session;
        session.id = "s1";
        session.model = c.model;
        // Provider "hermes" limits model_candidates to the bare model name, so the catalog is
        // searched by model alone.
        session.provider = "hermes";
        session.timestamp_ms = 1700000000500;
        session.usage.input_tokens = 100;
        session.usage.output_tokens = 20;
        session.reasoning_tokens = 5;
        session.reported_cost_usd = c.reported;
        const auto e = to_loaded_entry(session, catalog);
        // The entry id gains the "hermes:" prefix, while the session keeps the bare id.
        EXPECT_EQ(e.id, "hermes:s1");
        EXPECT_EQ(e.session.str(), "s1");
        EXPECT_EQ(e.model, c.model);
        EXPECT_EQ(e.timestamp_ms, 1700000000500);
        EXPECT_EQ(e.usage.output_tokens, 20u);
        EXPECT_EQ(e.reasoning_tokens, 5u);
        EXPECT_DOUBLE_EQ(e.cost_usd, c.cost) << c.model << " " << c.reported;
        EXPECT_EQ(e.cost_origin, c.origin) << c.model << " " << c.reported;
    }
}

}  // namespace

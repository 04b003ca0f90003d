/*
 * Tests row_to_entry and its provider and candidate rules on built rows. It covers the input
 * split, skipped rows, Z.ai provider names, candidate names, and pricing against a three-model
 * catalog. Each entry comes from the two-argument overload, so no memo is shared between checks.
 * Costs are checked as sums of token counts times the catalog's per-token prices.
 */
#include "meterly_adapter_zcode/detail/parser.hpp"

#include <gtest/gtest.h>

namespace {

using meterly_adapter_zcode::parser::is_zai_provider;
using meterly_adapter_zcode::parser::model_candidates;
using meterly_adapter_zcode::parser::row_to_entry;
using meterly_adapter_zcode::parser::ZCodeRow;
using meterly_core::pricing::PricingMap;
using meterly_core::types::CostOrigin;
using meterly_core::types::LoadedEntry;

// By default: a GLM model without a provider, a valid id and session, and a positive start time,
// so only the counts decide.
ZCodeRow row(std::uint64_t input, std::uint64_t output, std::uint64_t cache_creation, std::uint64_t cache_read,
             std::uint64_t total, std::string model = "glm-4.6", std::optional<std::string> provider = std::nullopt) {
    ZCodeRow r;
    r.id = "call-1";
    r.session_id = "ses-1";
    r.started_at = 1760000000000;
    r.model_id = std::move(model);
    r.input_tokens = input;
    r.output_tokens = output;
    r.cache_creation_tokens = cache_creation;
    r.cache_read_tokens = cache_read;
    r.total_tokens = total;
    r.provider_id = std::move(provider);
    return r;
}

class ZCodeRows : public ::testing::Test {
protected:
    std::optional<LoadedEntry> entry(const ZCodeRow& r) { return row_to_entry(r, catalog_); }

    // zai/glm-4.6 has all four prices. zcode-plain-model has a cache-write price, and its Z.ai
    // name has only input and output prices.
    static PricingMap small_catalog() {
        PricingMap catalog;
        catalog.load_json(
            R"({"zai/glm-4.6": {"input_cost_per_token": 1e-6, "output_cost_per_token": 2e-6,
                                "cache_read_input_token_cost": 1e-7, "cache_creation_input_token_cost": 5e-6},
                "zcode-plain-model": {"input_cost_per_token": 3e-6, "output_cost_per_token": 4e-6,
                                      "cache_creation_input_token_cost": 5e-6},
                "zai/zcode-plain-model": {"input_cost_per_token": 7e-6, "output_cost_per_token": 8e-6}})");
        return catalog;
    }

    const PricingMap catalog_ = small_catalog();
};

// Each case gives the expected split counts as stored in the entry's usage, plus the reasoning
// tokens.
TEST_F(ZCodeRows, InputSplitIntoFreshAndCachedTokens) {
    const struct {
        ZCodeRow row;
        std::uint64_t input, output, cache_creation, cache_read, reasoning;
    } cases[] = {
        {row(1000, 50, 200, 300, 1250), 500, 50, 200, 300, 200},
        {row(1000, 50, 0, 5000, 0), 0, 50, 0, 1000, 0},    // cache reads capped at the input
        {row(1000, 50, 900, 300, 0), 0, 50, 700, 300, 0},  // then cache writes at what is left
        {row(100, 0, 0, 0, 160), 100, 60, 0, 0, 0},        // no output: the excess is output
        {row(100, 10, 0, 0, 100), 100, 10, 0, 0, 0},       // a total below the counts changes nothing
        {row(0, 0, 0, 0, 7), 0, 7, 0, 0, 0},
        {row(UINT64_MAX, UINT64_MAX, 0, 0, UINT64_MAX), UINT64_MAX, UINT64_MAX, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto e = entry(c.row);
        ASSERT_TRUE(e) << c.row.input_tokens;
        const auto& u = e->usage;
        EXPECT_EQ(u.input_tokens, c.input);
        EXPECT_EQ(u.output_tokens, c.output);
        EXPECT_EQ(u.cache_creation_input_tokens, c.cache_creation);
        EXPECT_EQ(u.cache_read_input_tokens, c.cache_read);
        // Cache writes stay in usage even for Z.ai models; their billing as input shows only in
        // cost.
        EXPECT_EQ(e->reasoning_tokens, c.reasoning);
    }
}

TEST_F(ZCodeRows, FieldsAndSkippedRows) {
    // The model is padded and the id is padded, to see which one is stored trimmed.
    ZCodeRow r = row(10, 5, 0, 0, 0, "  glm-4.6 ");
    r.id = " call-1 ";
    const auto e = entry(r);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->id, " call-1 ");  // as read
    EXPECT_EQ(e->session.str(), "ses-1");
    EXPECT_EQ(e->model, "glm-4.6");
    EXPECT_EQ(e->timestamp_ms, 1760000000000);

    // A row with no tokens at all yields no entry.
    EXPECT_FALSE(entry(row(0, 0, 0, 0, 0)));
    // Each text field is blanked in turn; blank means empty after trimming, so each blank row is
    // skipped.
    for (auto blank : {&ZCodeRow::id, &ZCodeRow::session_id, &ZCodeRow::model_id}) {
        ZCodeRow b = row(10, 5, 0, 0, 0);
        b.*blank = " \t";
        EXPECT_FALSE(entry(b));
    }
    // Zero and negative start times are both rejected.
    for (const std::int64_t started_at : {0L, -1L}) {
        ZCodeRow b = row(10, 5, 0, 0, 0);
        b.started_at = started_at;
        EXPECT_FALSE(entry(b));
    }
}

TEST_F(ZCodeRows, ZaiProviders) {
    // Trimming and ASCII case folding apply to the whole name, including the builtin: prefix.
    for (const char* name :
         {"zai", " Z.AI ", "zai-coding-plan", "BUILTIN:zai-coding-plan", "builtin:bigmodel-coding-plan"})
        EXPECT_TRUE(is_zai_provider(name)) << name;
    for (const auto& name :
         std::vector<std::optional<std::string_view>>{std::nullopt, "", "  ", "zhipu", "zai/x", "anthropic"})
        EXPECT_FALSE(is_zai_provider(name)) << name.value_or("<none>");

    // A mixed-case model gives four names, with the lower-case form after each original.
    EXPECT_EQ(model_candidates("GLM-4.6", true),
              (std::vector<std::string>{"GLM-4.6", "glm-4.6", "zai/GLM-4.6", "zai/glm-4.6"}));
    // An already lower-case model gives repeated adjacent names, which are dropped.
    EXPECT_EQ(model_candidates("glm-4.6", true), (std::vector<std::string>{"glm-4.6", "zai/glm-4.6"}));
    EXPECT_EQ(model_candidates("Other", false), (std::vector<std::string>{"Other", "other"}));
}

TEST_F(ZCodeRows, Pricing) {
    // A GLM model without a provider is Z.ai's: priced under zai/glm-4.6, its
    // cache writes billed as input.
    auto e = entry(row(1000, 100, 200, 300, 0, "GLM-4.6"));
    ASSERT_TRUE(e);
    EXPECT_DOUBLE_EQ(e->cost_usd, (500 + 200) * 1e-6 + 100 * 2e-6 + 300 * 1e-7);
    EXPECT_EQ(e->cost_origin, CostOrigin::calculated);

    // Named as Z.ai, whatever the model; reasoning billed as output.
    e = entry(row(100, 10, 0, 0, 130, "glm-4.6", " zai-coding-plan"));
    ASSERT_TRUE(e);
    EXPECT_DOUBLE_EQ(e->cost_usd, 100 * 1e-6 + 30 * 2e-6);

    // No provider and not a GLM model: a plain name the catalog knows.
    e = entry(row(100, 10, 50, 0, 0, "zcode-plain-model"));
    ASSERT_TRUE(e);
    EXPECT_DOUBLE_EQ(e->cost_usd, 50 * 3e-6 + 10 * 4e-6 + 50 * 5e-6);

    // Named as Z.ai: the Z.ai name first, although the catalog knows the plain one.
    e = entry(row(100, 10, 0, 0, 0, "zcode-plain-model", "zai"));
    ASSERT_TRUE(e);
    EXPECT_DOUBLE_EQ(e->cost_usd, 100 * 7e-6 + 10 * 8e-6);

    // Another provider: no price, the model is unpriced...
    e = entry(row(100, 10, 0, 0, 0, "zcode-plain-model", "anthropic"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->cost_usd, 0.0);
    EXPECT_EQ(e->cost_origin, CostOrigin::none);
    // ...even a blank one, which is present...
    e = entry(row(100, 10, 0, 0, 0, "glm-4.6", " "));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->cost_usd, 0.0);
    EXPECT_EQ(e->cost_origin, CostOrigin::none);

    // Unknown everywhere.
    e = entry(row(100, 10, 0, 0, 0, "mystery-model"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->cost_usd, 0.0);
    EXPECT_EQ(e->cost_origin, CostOrigin::none);
}

}  // namespace

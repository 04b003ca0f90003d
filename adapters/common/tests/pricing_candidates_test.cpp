#include "meterly_adapter_common/pricing_candidates.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace meterly_adapter_common;

TEST(PricingCandidates, PushUniqueKeepsFirstOccurrence) {
    std::vector<std::string> names;
    for (const char* name : {"m", "a/m", "m", "b/m", "a/m"}) push_unique(names, name);
    EXPECT_EQ(names, (std::vector<std::string>{"m", "a/m", "b/m"}));
}

TEST(PricingCandidates, NoCatalogOrNoCandidatesCostNothing) {
    const std::vector<std::string> candidates{"claude-sonnet-4"};
    TokenUsage usage;
    usage.input_tokens = 1000;
    EXPECT_EQ(cost_of_first_priced_candidate(candidates, usage, std::nullopt, CostMode::auto_, nullptr), 0.0);
    EXPECT_EQ(first_positive_cost(candidates, usage, std::nullopt, CostMode::calculate, nullptr), 0.0);
    const PricingMap empty;
    EXPECT_EQ(first_priced_candidate(empty, candidates), std::nullopt);
    EXPECT_EQ(first_positive_cost({}, usage, std::nullopt, CostMode::calculate, &empty), 0.0);
}

// Prices from the compiled-in catalog: claude-haiku-4-5 costs 1e-6 per input and
// 5e-6 per output token; zai/glm-4.5-flash is listed at 0.
class CandidatesInCatalog : public ::testing::Test {
protected:
    static void SetUpTestSuite() { catalog_ = new PricingMap(PricingMap::load_embedded()); }
    static void TearDownTestSuite() { delete catalog_; }
    static TokenUsage usage() {
        TokenUsage u;
        u.input_tokens = 1000;
        u.output_tokens = 100;
        return u;
    }
    static PricingMap* catalog_;
};
PricingMap* CandidatesInCatalog::catalog_ = nullptr;

TEST_F(CandidatesInCatalog, FirstFoundTakesTheFirstKnownNameEvenAtZero) {
    const std::vector<std::string> candidates{"no-such-model-x", "zai/glm-4.5-flash", "claude-haiku-4-5"};
    EXPECT_EQ(first_priced_candidate(*catalog_, candidates), 1u);
    EXPECT_EQ(cost_of_first_priced_candidate(candidates, usage(), std::nullopt, CostMode::calculate, catalog_), 0.0);
    EXPECT_DOUBLE_EQ(first_positive_cost(candidates, usage(), std::nullopt, CostMode::calculate, catalog_), 0.0015);
    EXPECT_DOUBLE_EQ(first_positive_cost(candidates, usage(), std::nullopt, CostMode::calculate, catalog_,
                                         PositiveCost::finite_above_zero),
                     0.0015);
    // Display mode prices nothing from the catalog.
    EXPECT_EQ(first_positive_cost(candidates, usage(), std::nullopt, CostMode::display, catalog_), 0.0);
}

TEST_F(CandidatesInCatalog, ExactLookupPassesOverFuzzyMatches) {
    // "qwen3-coder-plus" is found only through fuzzy matching; "gpt-5" is a key.
    const std::vector<std::string> candidates{"qwen3-coder-plus", "gpt-5"};
    EXPECT_EQ(first_priced_candidate(*catalog_, candidates), 0u);
    EXPECT_EQ(first_priced_candidate(*catalog_, candidates, CandidateLookup::find_exact), 1u);
    EXPECT_EQ(first_priced_candidate(*catalog_, std::vector<std::string>{"no-such-model-x"}), std::nullopt);
}

}  // namespace

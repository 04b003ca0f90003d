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

}  // namespace

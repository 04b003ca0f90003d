/*
 * Checks how a priced model is chosen from an ordered list of candidate names. push_unique builds
 * such lists without repeats, and CandidateMemo caches a list per model key. A lookup finds the
 * first candidate a PricingMap knows, matching exactly or by a key found inside the name. Cost is
 * then taken either from that first known candidate or from the first candidate whose cost is
 * positive. Provider aliases for Google are recognised by exact spelling.
 */
#include "meterly_adapter_common/pricing_candidates.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace meterly_adapter_common;

TEST(PricingCandidates, PushUniqueKeepsFirstOccurrence) {
    std::vector<std::string> names;
    // A name is appended only if it is not yet present, so the list keeps the order of first
    // occurrences.
    for (const char* name : {"m", "a/m", "m", "b/m", "a/m"}) push_unique(names, name);
    EXPECT_EQ(names, (std::vector<std::string>{"m", "a/m", "b/m"}));
}

TEST(PricingCandidates, NoCatalogOrNoCandidatesCostNothing) {
    const std::vector<std::string> candidates{"claude-sonnet-4"};
    TokenUsage usage;
    usage.input_tokens = 1000;
    // A null catalog pointer gives a cost of 0.0 rather than an error.
    EXPECT_EQ(cost_of_first_priced_candidate(candidates, usage, std::nullopt, nullptr), 0.0);
    EXPECT_EQ(first_positive_cost(candidates, usage, std::nullopt, nullptr), 0.0);
    const PricingMap empty;
    EXPECT_EQ(first_priced_candidate(empty, candidates), std::nullopt);
    // So do an empty candidate list and an empty catalog.
    EXPECT_EQ(first_positive_cost({}, usage, std::nullopt, &empty), 0.0);
}

// Each key's list is built once; lists handed out earlier stay valid while the
// memo grows.
TEST(PricingCandidates, MemoBuildsEachKeyOnce) {
    // memo.of(key, builder) calls the builder only the first time a key is asked for.
    CandidateMemo memo;
    int builds = 0;
    const auto names_of = [&](const std::string& model) {
        return [&builds, model] {
            ++builds;
            return std::vector<std::string>{model, "p/" + model};
        };
    };
    const std::vector<std::string>& first = memo.of("m", names_of("m"));
    // 200 more keys make the memo grow. The reference taken for "m" must still point at the same
    // list afterwards, so stored lists must not move.
    for (int i = 0; i < 200; ++i) memo.of("m" + std::to_string(i), names_of("m" + std::to_string(i)));
    EXPECT_EQ(builds, 201);
    // The builder passed here is never run because "m" is already stored. That is why builds stays
    // at 201 after these calls.
    EXPECT_EQ(&memo.of("m", names_of("other")), &first);
    EXPECT_EQ(first, (std::vector<std::string>{"m", "p/m"}));
    EXPECT_EQ(memo.of("m7", names_of("x")), (std::vector<std::string>{"m7", "p/m7"}));
    EXPECT_EQ(builds, 201);
}

TEST(PricingCandidates, GoogleProviderAliases) {
    const struct {
        std::string_view name;
        bool google;
    } cases[] = {
        {"google", true},    {"gemini", true},  {"vertex", true},     {"google_ai", true},
        {"vertex_ai", true}, {"Google", false}, {"google-ai", false}, {"vertex_ai ", false},
        {"googleai", false}, {"openai", false}, {"", false},          {"google/", false},
    };
    // Matching is exact and case-sensitive: "Google", "google-ai", a trailing space or a trailing
    // slash do not match.
    for (const auto& c : cases) EXPECT_EQ(is_google_provider_alias(c.name), c.google) << c.name;
}

// A small catalog: alpha-model-1 costs 1e-6 per input and 5e-6 per output
// token; zai/free-model is listed at 0.
class CandidatesInCatalog : public ::testing::Test {
protected:
    CandidatesInCatalog() {
        meterly_core::pricing::Pricing alpha;
        alpha.input_cost_per_token = 1e-6;
        alpha.output_cost_per_token = 5e-6;
        catalog_.insert("alpha-model-1", alpha);
        // A default Pricing is stored so the name is known to the catalog while its cost comes to
        // zero.
        catalog_.insert("zai/free-model", meterly_core::pricing::Pricing{});
    }
    // For alpha-model-1 this usage costs 1000 × 1e-6 + 100 × 5e-6 = 0.001 + 0.0005 = 0.0015.
    static TokenUsage usage() {
        TokenUsage u;
        u.input_tokens = 1000;
        u.output_tokens = 100;
        return u;
    }
    PricingMap catalog_;
};

TEST_F(CandidatesInCatalog, FirstFoundTakesTheFirstKnownNameEvenAtZero) {
    const std::vector<std::string> candidates{"no-such-model-x", "zai/free-model", "alpha-model-1"};
    // Index 1 is chosen because "zai/free-model" is in the catalog, even though it prices at zero.
    EXPECT_EQ(first_priced_candidate(catalog_, candidates), 1u);
    EXPECT_EQ(cost_of_first_priced_candidate(candidates, usage(), std::nullopt, &catalog_), 0.0);
    // first_positive_cost passes over the zero price and reaches alpha-model-1 at 0.0015.
    EXPECT_DOUBLE_EQ(first_positive_cost(candidates, usage(), std::nullopt, &catalog_), 0.0015);
    EXPECT_DOUBLE_EQ(first_positive_cost(candidates, usage(), std::nullopt, &catalog_, PositiveCost::finite_above_zero),
                     0.0015);
}

TEST_F(CandidatesInCatalog, ExactLookupPassesOverFuzzyMatches) {
    // "provider/alpha-model-1" is found only by matching the key inside it; "zai/free-model" is a key.
    const std::vector<std::string> candidates{"provider/alpha-model-1", "zai/free-model"};
    // The default lookup accepts the key found inside candidate 0. find_exact requires a whole key
    // and so moves on to 1.
    EXPECT_EQ(first_priced_candidate(catalog_, candidates), 0u);
    EXPECT_EQ(first_priced_candidate(catalog_, candidates, CandidateLookup::find_exact), 1u);
    EXPECT_EQ(first_priced_candidate(catalog_, std::vector<std::string>{"no-such-model-x"}), std::nullopt);
}

}  // namespace

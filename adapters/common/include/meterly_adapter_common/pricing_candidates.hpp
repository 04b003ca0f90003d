#pragma once
// Pricing a model call under a list of candidate names (the model as written and
// its provider-prefixed or normalised forms), tried in order.

#include <array>
#include <charconv>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "meterly_core/date_utils.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/string_map.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_common {

using meterly_core::date_utils::TimestampMs;
using meterly_core::pricing::PricingMap;
using meterly_core::types::TokenUsage;

// The prefixes the catalog lists Google-hosted models under, in the order they
// are tried.
inline constexpr std::array<std::string_view, 4> kGooglePrefixes = {"google/", "gemini/", "vertex_ai/",
                                                                    "openrouter/google/"};

// True when a provider name, already in ASCII lower case with "-" written "_",
// is one of Google's: "google", "gemini", "vertex", "google_ai" or "vertex_ai".
bool is_google_provider_alias(std::string_view name) noexcept;

// Appends `name` unless the list already holds it (first occurrence kept).
void push_unique(std::vector<std::string>& names, std::string name);

// Candidate lists remembered per key (the model, as a source spells it) for one
// load: calls mostly share a handful of models, so each list is built once
// rather than once per call. A list stays valid as long as the memo.
class CandidateMemo {
public:
    // The list under `key`; build() makes it the first time the key is asked for.
    template <class Build>
    const std::vector<std::string>& of(std::string_view key, Build&& build) {
        auto it = lists_.find(key);
        if (it == lists_.end()) it = lists_.emplace(std::string(key), build()).first;
        return it->second;
    }

    // The list under a pair of names (a provider and a model, say).
    template <class Build>
    const std::vector<std::string>& of(std::string_view first, std::string_view second, Build&& build) {
        // The first name's length leads the key, so that no two pairs share one.
        pair_key_.clear();
        char digits[20];
        pair_key_.append(digits, std::to_chars(digits, digits + sizeof digits, first.size()).ptr);
        pair_key_.append(1, ':').append(first).append(second);
        return of(pair_key_, std::forward<Build>(build));
    }

private:
    meterly_core::StringMap<std::vector<std::string>> lists_;
    std::string pair_key_;
};

// How a candidate is looked up in the catalog.
enum class CandidateLookup {
    find,                   // PricingMap::find (aliases and fuzzy matching)
    find_exact,             // PricingMap::find_exact
    find_exact_with_alias,  // find_exact_with_alias below
};

// `preferred` when the catalog holds an entry under exactly that name, else
// `fallback` (a store-labelled model name is priced by its label only when the
// catalog lists the label itself).
std::string_view exact_name_or(const PricingMap& catalog, std::string_view preferred, std::string_view fallback);

// PricingMap::find_exact_with_fallback of the name, else of its alias-resolved
// name when that differs.
std::optional<meterly_core::pricing::Pricing> find_exact_with_alias(const PricingMap& catalog, std::string_view name);

// The prices of one name under `lookup`.
std::optional<meterly_core::pricing::Pricing> lookup_price(const PricingMap& catalog, std::string_view name,
                                                           CandidateLookup lookup);

// The index of the first candidate the catalog holds a price for.
std::optional<std::size_t> first_priced_candidate(const PricingMap& catalog, std::span<const std::string> candidates,
                                                  CandidateLookup lookup = CandidateLookup::find);

// First found: the cost (calculate_cost_for_usage_at, no reported cost) under the
// first candidate that PricingMap::find knows; 0 when none is known or there is
// no catalog.
double cost_of_first_priced_candidate(std::span<const std::string> candidates, const TokenUsage& usage,
                                      std::optional<TimestampMs> timestamp_ms, const PricingMap* catalog);

// What counts as a usable cost for first_positive_cost.
enum class PositiveCost {
    above_zero,         // > 0
    finite_above_zero,  // > 0 and finite
};

// First with a cost above 0: calculate_cost_for_usage_at (no reported cost) under
// each candidate in turn; the first usable result, else 0.
double first_positive_cost(std::span<const std::string> candidates, const TokenUsage& usage,
                           std::optional<TimestampMs> timestamp_ms, const PricingMap* catalog,
                           PositiveCost rule = PositiveCost::above_zero);

}  // namespace meterly_adapter_common

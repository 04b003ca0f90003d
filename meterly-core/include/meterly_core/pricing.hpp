#pragma once
// A model's prices, and the price catalog as callers look prices up in it.
// The steps that build the program's catalog from the documents compiled into
// it are in pricing_catalog.hpp; the catalog's contents and inner lookup steps,
// for tests, in detail/pricing_internals.hpp.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_core/date_utils.hpp"
#include "meterly_core/detail/pricing_names.hpp"
#include "meterly_core/string_map.hpp"

namespace meterly_core::pricing {

// The prices of one model, in US dollars per token.
struct Pricing {
    double input_cost_per_token = 0.0;
    double output_cost_per_token = 0.0;
    double cache_creation_input_token_cost = 0.0;
    double cache_read_input_token_cost = 0.0;
    std::optional<double> input_cost_per_token_above_200k_tokens;
    std::optional<double> output_cost_per_token_above_200k_tokens;
    std::optional<double> cache_creation_input_token_cost_above_200k_tokens;
    std::optional<double> cache_read_input_token_cost_above_200k_tokens;
    // Prompt size above which a whole request takes the "above" rates; without
    // it each kind of token is split at 200,000 on its own.
    std::optional<std::uint64_t> long_context_threshold;
    bool cache_read_explicit = false;
    bool cache_creation_explicit = false;

    bool has_any_above_rate() const noexcept {
        return input_cost_per_token_above_200k_tokens || output_cost_per_token_above_200k_tokens ||
               cache_creation_input_token_cost_above_200k_tokens || cache_read_input_token_cost_above_200k_tokens;
    }
    bool operator==(const Pricing&) const = default;
};

// ---------------------------------------------------------------------------
// The catalog

// The longest model name fuzzy matching looks at. Catalog keys are far shorter
// (under a hundred bytes); a longer name in a log is damage, and is priced only
// by an exact key.
inline constexpr std::size_t kMaxFuzzyNameLength = 1024;

class CatalogBuilder;
namespace detail {
struct PricingMapInternals;
}

class PricingMap {
public:
    PricingMap() = default;
    PricingMap(PricingMap&& other) noexcept;
    PricingMap& operator=(PricingMap&& other) noexcept;

    // The main catalog, built once per process on first use; a broken embedded
    // document ends the run (EmbeddedPricingError, pricing_catalog.hpp).
    static const PricingMap& embedded();
    // A catalog of one's own with the main catalog's contents (and a memo of its own).
    static PricingMap load_embedded();

    // A small catalog of one's own: the readable entries of a LiteLLM document
    // (their number), or one entry stored as it is. Either replaces an earlier
    // entry of the same key.
    std::size_t load_json(std::string_view json);
    void insert(std::string key, const Pricing& pricing);

    // The prices of a model by the lookup rules (its own key, aliases,
    // exact-only spellings, fuzzy matching, the models-dev fallback);
    // remembered per name.
    std::optional<Pricing> find(std::string_view name) const;
    // The same at a time: DeepSeek V4's prices depend on the time of day.
    std::optional<Pricing> find_at(std::string_view name, date_utils::TimestampMs timestamp_ms) const;
    // The entry of this very key.
    std::optional<Pricing> find_exact(std::string_view name) const;
    // The entry of this key or of the one key that spells the same, here or
    // in the models-dev fallback; never a fuzzy match.
    std::optional<Pricing> find_exact_with_fallback(std::string_view name) const;

private:
    friend class CatalogBuilder;
    friend struct detail::PricingMapInternals;

    bool restricted(std::string_view name) const { return exact_only_.contains_any_spelling(name); }
    bool counts_as_restricted(std::string_view name, const PricingMap* fallback) const;
    std::optional<Pricing> find_exact_normalized(std::string_view name) const;
    std::optional<Pricing> find_entry_or_alias_with_fallback(std::string_view name, bool strict,
                                                             const PricingMap* fallback) const;
    std::optional<Pricing> find_entry_with_fallback(std::string_view name, bool strict,
                                                    const PricingMap* fallback) const;
    bool allows_fuzzy_lookup_with_fallbacks(std::string_view name, std::string_view resolved,
                                            const PricingMap* fallback) const;
    std::optional<Pricing> fuzzy_match(std::string_view name) const;
    std::optional<Pricing> search(std::string_view name) const;
    const Pricing* entry(std::string_view key) const;
    // The same contents, with an empty memo.
    PricingMap clone() const;

    ExactOnlyKeys exact_only_;
    StringMap<Pricing> prices_;
    StringMap<std::uint64_t> context_windows_;
    StringMap<std::uint64_t> alternate_context_windows_;
    bool models_dev_fallback_ = false;

    // A key fuzzy matching may take, with what rules a name out before the
    // full test.
    struct FuzzyKey {
        const std::string* key;
        const Pricing* pricing;
        std::uint64_t byte_set;  // spelled_byte_set(*key)
    };
    // The answers of find and find_exact_normalized, and the keys of fuzzy
    // matching in the order it prefers them, kept until the catalog changes.
    struct LookupMemo {
        StringMap<std::optional<Pricing>> find;
        StringMap<std::optional<Pricing>> exact_normalized;
        std::vector<FuzzyKey> fuzzy_keys;
        bool fuzzy_keys_ready = false;
    };
    using MemoTable = StringMap<std::optional<Pricing>> LookupMemo::*;
    template <class Compute>
    std::optional<Pricing> memoized(MemoTable table, std::string_view name, Compute&& compute) const;
    std::optional<Pricing> search_exact_normalized(std::string_view name) const;
    const std::vector<FuzzyKey>& fuzzy_keys() const;
    // Forgets every remembered answer: after each change of the contents.
    void clear_find_cache() const;
    // Names answered by the memo of find (0 before its first use).
    std::size_t find_cache_size() const;

    mutable std::mutex memo_lock_;
    mutable std::unique_ptr<LookupMemo> memo_;
};

// The 40-hex-digit revision of the embedded price documents.
std::string_view pricing_revision() noexcept;

}  // namespace meterly_core::pricing

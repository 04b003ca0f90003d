#pragma once
// What a catalog holds and the inner steps of its lookups, for tests and fuzz
// targets that check them one by one. The reader itself calls none of these.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "meterly_core/pricing.hpp"

namespace meterly_core::pricing::detail {

struct PricingMapInternals {
    static const StringMap<Pricing>& prices(const PricingMap& m) noexcept { return m.prices_; }
    static const StringMap<std::uint64_t>& context_windows(const PricingMap& m) noexcept { return m.context_windows_; }
    static const StringMap<std::uint64_t>& alternate_context_windows(const PricingMap& m) noexcept {
        return m.alternate_context_windows_;
    }
    static const ExactOnlyKeys& exact_only(const PricingMap& m) noexcept { return m.exact_only_; }
    static bool models_dev_fallback(const PricingMap& m) noexcept { return m.models_dev_fallback_; }

    // Names answered by the memo of find (0 before its first use), and
    // forgetting them: the memo grows with every new name looked up.
    static std::size_t find_cache_size(const PricingMap& m) { return m.find_cache_size(); }
    static void clear_find_cache(const PricingMap& m) { m.clear_find_cache(); }

    // Exactly, or by the one key that spells the same (remembered like find).
    static std::optional<Pricing> find_exact_normalized(const PricingMap& m, std::string_view name) {
        return m.find_exact_normalized(name);
    }
    static std::optional<Pricing> find_entry_with_fallback(const PricingMap& m, std::string_view name, bool strict,
                                                           const PricingMap* fallback) {
        return m.find_entry_with_fallback(name, strict, fallback);
    }
    static bool allows_fuzzy_lookup_with_fallbacks(const PricingMap& m, std::string_view name,
                                                   std::string_view resolved, const PricingMap* fallback) {
        return m.allows_fuzzy_lookup_with_fallbacks(name, resolved, fallback);
    }
};

}  // namespace meterly_core::pricing::detail

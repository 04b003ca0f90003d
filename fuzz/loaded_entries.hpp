// What the adapter targets share: the embedded price catalog, loaded once, and
// the check every entry handed to the writer must pass.

#pragma once

#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "meterly_core/detail/pricing_internals.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace vela_fuzz {

// The catalog remembers every name it was asked for; a fuzzer asks for new
// names all the time, so the memory is dropped now and then to keep the
// process small over a long campaign.
inline const meterly_core::pricing::PricingMap& embedded_catalog() {
    static const meterly_core::pricing::PricingMap catalog = meterly_core::pricing::PricingMap::load_embedded();
    constexpr std::size_t kRemembered = 4096;
    using Internals = meterly_core::pricing::detail::PricingMapInternals;
    if (Internals::find_cache_size(catalog) > kRemembered) Internals::clear_find_cache(catalog);
    return catalog;
}

// A cost is a finite amount of at least 0, whatever the counts and model names.
inline void check_entry(const meterly_core::types::LoadedEntry& entry) {
    if (!std::isfinite(entry.cost_usd) || entry.cost_usd < 0.0) std::abort();
}

}  // namespace vela_fuzz

// What the adapter targets share: the embedded price catalog, loaded once, and
// the check every entry handed to the writer must pass.

#pragma once

#include <cmath>
#include <cstdlib>

#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace vela_fuzz {

inline const meterly_core::pricing::PricingMap& embedded_catalog() {
    static const meterly_core::pricing::PricingMap catalog = meterly_core::pricing::PricingMap::load_embedded();
    return catalog;
}

// A cost is a finite amount of at least 0, whatever the counts and model names.
inline void check_entry(const meterly_core::types::LoadedEntry& entry) {
    if (!std::isfinite(entry.cost_usd) || entry.cost_usd < 0.0) std::abort();
}

}  // namespace vela_fuzz

// Price lookups (PricingMap::find, find_at) of arbitrary model names in the
// embedded catalog, as every adapter makes them with the names it reads. A
// name's answer is the same when it comes from the lookup memo as when it is
// searched afresh.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "meterly_core/detail/pricing_internals.hpp"
#include "meterly_core/pricing.hpp"

using meterly_core::pricing::Pricing;
using meterly_core::pricing::PricingMap;
using Internals = meterly_core::pricing::detail::PricingMapInternals;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const PricingMap catalog = PricingMap::load_embedded();
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    const std::optional<Pricing> found = catalog.find(name);
    (void)catalog.find_at(name, 1767225600000);
    (void)Internals::find_exact_normalized(catalog, name);
    if (catalog.find(name) != found) std::abort();  // from the memo
    Internals::clear_find_cache(catalog);
    if (catalog.find(name) != found) std::abort();
    return 0;
}

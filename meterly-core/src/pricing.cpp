#include "meterly_core/pricing.hpp"

namespace meterly_core::pricing {

PricingMap::PricingMap(PricingMap&& other) noexcept : prices_(std::move(other.prices_)) {}
PricingMap& PricingMap::operator=(PricingMap&& other) noexcept {
    prices_ = std::move(other.prices_);
    find_cache_.reset();
    return *this;
}

PricingMap PricingMap::load_embedded() { return PricingMap(); }
PricingMap PricingMap::load_with_overrides(bool, bool,
                                           const std::map<std::string, meterly_cli::types::PricingOverride>&) {
    return load_embedded();
}

std::optional<Pricing> PricingMap::find(std::string_view name) const { return find_exact(name); }
std::optional<Pricing> PricingMap::find_at(std::string_view name, date_utils::TimestampMs) const { return find(name); }
std::optional<Pricing> PricingMap::find_exact(std::string_view name) const {
    auto it = prices_.find(name);
    if (it == prices_.end()) return std::nullopt;
    return it->second;
}

std::string_view pricing_revision() noexcept { return "0000000000000000000000000000000000000000"; }

}  // namespace meterly_core::pricing

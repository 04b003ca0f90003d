#pragma once
// The price catalog built from the documents compiled into the program.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "meterly_cli/types.hpp"
#include "meterly_core/date_utils.hpp"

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
    std::optional<std::uint64_t> long_context_threshold;
    double fast_multiplier = 1.0;
    bool cache_read_explicit = false;
    bool cache_creation_explicit = false;
    bool operator==(const Pricing&) const = default;
};

class PricingMap {
public:
    PricingMap() = default;
    PricingMap(PricingMap&& other) noexcept;
    PricingMap& operator=(PricingMap&& other) noexcept;

    // The main catalog; a broken embedded document is fatal.
    static PricingMap load_embedded();
    static PricingMap load_with_overrides(bool offline, bool allow_progress,
                                          const std::map<std::string, meterly_cli::types::PricingOverride>& overrides);

    std::optional<Pricing> find(std::string_view name) const;
    std::optional<Pricing> find_at(std::string_view name, date_utils::TimestampMs timestamp_ms) const;
    std::optional<Pricing> find_exact(std::string_view name) const;

    std::size_t size() const noexcept { return prices_.size(); }

private:
    std::map<std::string, Pricing, std::less<>> prices_;
    mutable std::mutex find_cache_lock_;
    mutable std::unique_ptr<std::unordered_map<std::string, std::optional<Pricing>>> find_cache_;
};

// The 40-hex-digit revision of the embedded price documents.
std::string_view pricing_revision() noexcept;

}  // namespace meterly_core::pricing

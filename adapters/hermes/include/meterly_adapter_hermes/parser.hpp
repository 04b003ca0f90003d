#pragma once
// One Hermes session, as its row in the state database records it, priced as
// one usage entry.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_core/date_utils.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_hermes::parser {

struct HermesEntry {
    meterly_core::types::TokenUsage usage;
    std::uint64_t reasoning_tokens = 0;
    double reported_cost_usd = 0.0;
    meterly_core::date_utils::TimestampMs timestamp_ms = 0;
    std::string id;
    std::string model;     // trimmed
    std::string provider;  // normalised
};

// The provider to price under: the billing provider when it names one, else one
// inferred from the model, else "hermes".
std::string normalize_provider(std::optional<std::string_view> billing_provider, std::string_view model);

// "<provider>/<model>" first when the catalog knows it exactly, then the model.
std::vector<std::string> model_candidates(const HermesEntry& entry, const meterly_core::pricing::PricingMap& pricing);

// A recorded cost above 0 is the session's cost; else the first finite catalog
// cost above 0 among the candidates.
meterly_core::types::LoadedEntry to_loaded_entry(const HermesEntry& entry,
                                                 const meterly_core::pricing::PricingMap& pricing);

}  // namespace meterly_adapter_hermes::parser

#pragma once
// One Hermes session, as its row in the state database records it, priced as
// one usage entry.

#include <cstdint>
#include <string>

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

// A recorded cost above 0 is the session's cost; else the first finite catalog
// cost above 0 among the candidates.
meterly_core::types::LoadedEntry to_loaded_entry(const HermesEntry& entry,
                                                 const meterly_core::pricing::PricingMap& pricing);

}  // namespace meterly_adapter_hermes::parser

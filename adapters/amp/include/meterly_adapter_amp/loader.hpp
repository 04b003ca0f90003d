#pragma once
// Entry point of the "amp" source.

#include <vector>

#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_amp::loader {

using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

// Every usage entry of the Amp threads, priced with the run's catalog, file by
// file in thread order.
meterly_core::Result<std::vector<LoadedEntry>> load_entries(const PricingMap& pricing);

}  // namespace meterly_adapter_amp::loader

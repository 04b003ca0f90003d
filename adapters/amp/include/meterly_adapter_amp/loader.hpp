#pragma once
// Entry point of the "amp" source.

#include "meterly_core/entry_store.hpp"
#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"

namespace meterly_adapter_amp::loader {

using meterly_core::pricing::PricingMap;

// Every usage entry of the Amp threads, priced with the run's catalog, file by
// file in thread order.
meterly_core::Result<meterly_core::EntryStore> load_entries(const PricingMap& pricing);

}  // namespace meterly_adapter_amp::loader

#pragma once
// Entry point of the "grok" source.

#include <vector>

#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_grok::loader {

using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

// Every usage entry of the Grok sessions and usage database, priced with the
// run's catalog. Discovery, reading, de-duplication across sessions (the first
// entry of each event id and model wins; entries without an event id are all
// kept), then the rows of ~/.grok/grok.db. Never
// fails: an unreadable session or database only loses its own entries.
meterly_core::Result<std::vector<LoadedEntry>> load_entries(const PricingMap& pricing);

}  // namespace meterly_adapter_grok::loader

#pragma once
// Entry point of the "kimi" source.

#include "meterly_core/entry_store.hpp"
#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"

namespace meterly_adapter_kimi::loader {

using meterly_core::pricing::PricingMap;

// Every usage entry of the Kimi wire logs, priced with the run's catalog, in
// file and line order. De-duplicated: the first of each session, id, time, model
// and counts wins, and a status update whose message id was counted from another
// file is dropped. Never fails: an unreadable file only loses its own entries.
meterly_core::Result<meterly_core::EntryStore> load_entries(const PricingMap& pricing);

}  // namespace meterly_adapter_kimi::loader

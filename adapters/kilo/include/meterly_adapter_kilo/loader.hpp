#pragma once
// The "kilo" source: one usage entry per assistant message in the Kilo databases.

#include "meterly_core/entry_store.hpp"
#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"

namespace meterly_adapter_kilo::loader {

// Never fails: a database that cannot be read costs only its own messages.
meterly_core::Result<meterly_core::EntryStore> load_entries(const meterly_core::pricing::PricingMap& pricing);

}  // namespace meterly_adapter_kilo::loader

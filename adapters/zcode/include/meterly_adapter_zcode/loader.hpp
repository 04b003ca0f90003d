#pragma once
// The "zcode" source: one usage entry per completed model call in the ZCode
// usage databases.

#include "meterly_core/entry_store.hpp"
#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"

namespace meterly_adapter_zcode::loader {

// Never fails: a database that cannot be read costs only its own calls.
meterly_core::Result<meterly_core::EntryStore> load_entries(const meterly_core::pricing::PricingMap& pricing);

}  // namespace meterly_adapter_zcode::loader

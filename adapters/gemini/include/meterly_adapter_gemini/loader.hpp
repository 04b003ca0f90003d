#pragma once
// Entry point of the "gemini" source.

#include "meterly_core/entry_store.hpp"
#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"

namespace meterly_adapter_gemini::loader {

// Every usage event of the Gemini CLI logs in file order, priced with the run's
// catalog. Fails only when the files cannot be listed.
meterly_core::Result<meterly_core::EntryStore> load_entries(const meterly_core::pricing::PricingMap& catalog);

}  // namespace meterly_adapter_gemini::loader

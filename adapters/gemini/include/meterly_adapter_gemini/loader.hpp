#pragma once
// Entry point of the "gemini" source.

#include <vector>

#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_gemini::loader {

// Every usage event of the Gemini CLI logs in file order, priced with the run's
// catalog. Fails only when the files cannot be listed.
meterly_core::Result<std::vector<meterly_core::types::LoadedEntry>> load_entries(
    const meterly_core::pricing::PricingMap& catalog);

}  // namespace meterly_adapter_gemini::loader

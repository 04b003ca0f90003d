#pragma once
// Entry point of the "codebuff" source.

#include <vector>

#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_codebuff::loader {

using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

// Every usage entry of the Codebuff chats, priced with the run's catalog.
// Discovery, reading and de-duplication by message id (the last record read
// wins, in the place of the first; messages without an id share one key).
// Fails only when the default location is needed and there is no home directory.
meterly_core::Result<std::vector<LoadedEntry>> load_entries(const PricingMap& pricing);

}  // namespace meterly_adapter_codebuff::loader

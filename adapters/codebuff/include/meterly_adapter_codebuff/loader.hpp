#pragma once
// Entry point of the "codebuff" source.

#include <vector>

#include "meterly_adapter_codebuff/parser.hpp"
#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_codebuff::loader {

using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

// Every usage entry of the Codebuff chats, priced with the run's catalog.
// Discovery, reading, de-duplication by message id (the last record read wins;
// messages without an id share one key) and ordering by time. Fails only when
// the default location is needed and there is no home directory.
meterly_core::Result<std::vector<LoadedEntry>> load_entries(const PricingMap& pricing);

// The entry of one record; the cost is always calculated from the catalog.
LoadedEntry to_loaded_entry(parser::CodebuffEntry&& record, const PricingMap& pricing);

}  // namespace meterly_adapter_codebuff::loader

#pragma once
// The "hermes" source: one usage entry per Hermes session.

#include <filesystem>
#include <vector>

#include "meterly_adapter_hermes/parser.hpp"
#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_hermes::loader {

meterly_core::Result<std::vector<meterly_core::types::LoadedEntry>> load_entries(
    const meterly_core::pricing::PricingMap& pricing);

// The sessions of one database in row order. Never fails: a database that cannot
// be opened or read gives nothing, a failed step keeps the rows read before it.
std::vector<parser::HermesEntry> load_state_db_entries(const std::filesystem::path& path);

}  // namespace meterly_adapter_hermes::loader

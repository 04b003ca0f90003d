#pragma once
// The steps of the loader that only tests reach.

#include <filesystem>
#include <vector>

#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_pi::loader {

// The load over the given roots in place of the configured ones.
meterly_core::Result<std::vector<meterly_core::types::LoadedEntry>> load_entries_from_paths(
    const std::vector<std::filesystem::path>& roots, const meterly_core::pricing::PricingMap& pricing);

// The path made absolute against the working directory (left relative when that
// cannot be read), with "." dropped and ".." removing the component before it.
// Links are not resolved; the file system is not consulted.
std::filesystem::path normalize_path(const std::filesystem::path& path);

// True when any component of the path is "subagent-artifacts".
bool is_subagent_artifact_transcript(const std::filesystem::path& path);

}  // namespace meterly_adapter_pi::loader

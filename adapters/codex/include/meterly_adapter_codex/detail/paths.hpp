#pragma once
// The steps of rollout-file discovery, reached only by tests.

#include <filesystem>
#include <vector>

#include "meterly_adapter_codex/paths.hpp"

namespace meterly_adapter_codex::paths {

// The rollout files among `found` (files below the Codex home, any order),
// sorted, each compressed one dropped when its plain twin is there; files of
// "archived_sessions" count only directly in it.
std::vector<RolloutFile> rollout_files(std::vector<std::filesystem::path> found,
                                       const std::filesystem::path& archived_dir);

}  // namespace meterly_adapter_codex::paths

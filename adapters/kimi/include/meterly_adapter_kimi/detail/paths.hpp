#pragma once
// The steps of wire-file discovery, reached only by tests.

#include <filesystem>
#include <optional>
#include <vector>

#include "meterly_adapter_kimi/paths.hpp"

namespace meterly_adapter_kimi::paths {

// The data roots that exist, de-duplicated, in order. Without either variable:
// ".kimi" then ".kimi-code" in the home directory (none without a home).
std::vector<std::filesystem::path> roots();

// How a file below a "sessions" directory is read: none unless it is a session
// file (three plain components) or a sub-agent file (five), named "wire.jsonl".
// Only the five-component form with "agents" or "subagents" third is a
// sub-agent file; a session whose workspace directory happens to be called so
// is not.
std::optional<WireFile> wire_file(const std::filesystem::path& file, const std::filesystem::path& sessions_dir);

}  // namespace meterly_adapter_kimi::paths

#pragma once
// Where the Antigravity agent keeps its conversation databases.

#include <filesystem>
#include <vector>

namespace meterly_adapter_antigravity::paths {

// The comma-separated "ANTIGRAVITY_DATA_DIR" list when it is set (no fallback,
// even when it names nothing), else the agent's directories under the home
// directory (none without a home directory). Not checked for existence.
std::vector<std::filesystem::path> roots();

// Every ".db" file below each root's "conversations" directory, or below the
// root itself when it has none; each file once (by canonical path, the first
// path found kept), sorted by path. Never fails.
std::vector<std::filesystem::path> conversation_db_paths();

}  // namespace meterly_adapter_antigravity::paths

#pragma once
// Where the Hermes agent keeps its state database.

#include <filesystem>
#include <vector>

#include "meterly_core/error.hpp"

namespace meterly_adapter_hermes::paths {

// The "state.db" file of every Hermes home: the comma-separated "HERMES_HOME"
// list when it is set (no fallback, even when it names nothing), else ".hermes"
// in the home directory. Only existing regular files count; repeats are dropped.
meterly_core::Result<std::vector<std::filesystem::path>> hermes_state_db_paths();

}  // namespace meterly_adapter_hermes::paths

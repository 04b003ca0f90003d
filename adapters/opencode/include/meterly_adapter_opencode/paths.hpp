#pragma once
// Where the OpenCode agent keeps its data.

#include <filesystem>
#include <vector>

#include "meterly_core/error.hpp"

namespace meterly_adapter_opencode::paths {

// The data directories: the comma-separated "OPENCODE_DATA_DIR" list when it is
// set (a value that is not UTF-8 is one path; no fallback, even when it names
// nothing), else "opencode" in the data base directory ("XDG_DATA_HOME" when it
// is absolute, else ".local/share" in the home directory). Only existing
// directories count; repeats are dropped.
meterly_core::Result<std::vector<std::filesystem::path>> paths();

}  // namespace meterly_adapter_opencode::paths

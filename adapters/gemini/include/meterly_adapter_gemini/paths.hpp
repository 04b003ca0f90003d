#pragma once
// Where the Gemini command-line agent keeps its session logs.

#include <filesystem>
#include <vector>

#include "meterly_core/error.hpp"

namespace meterly_adapter_gemini::paths {

// A comma-separated list of directories replacing the default ~/.gemini/tmp.
inline constexpr const char* kDataDirVariable = "GEMINI_DATA_DIR";

// Every ".json" file below each root, then every ".jsonl" file, all sorted by
// path with adjacent repeats removed. Missing directories give fewer files. The
// roots are those that exist, first occurrence kept; a set variable replaces
// the default even when none of its pieces is a directory.
meterly_core::Result<std::vector<std::filesystem::path>> discover_log_files();

}  // namespace meterly_adapter_gemini::paths

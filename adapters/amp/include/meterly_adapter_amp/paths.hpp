#pragma once
// Where the Amp agent keeps its thread files.

#include <filesystem>
#include <vector>

#include "meterly_core/error.hpp"

namespace meterly_adapter_amp::paths {

// A comma-separated list of data directories replacing the default.
inline constexpr const char* kDataDirVariable = "AMP_DATA_DIR";

// The data directories: the pieces of AMP_DATA_DIR that are existing directories,
// de-duplicated component by component; without the variable, ".local/share/amp"
// in the home directory when it exists. Fails only when the default is needed
// and there is no home directory.
meterly_core::Result<std::vector<std::filesystem::path>> roots();

// Every ".json" file below the root's "threads" directory, in directory order.
std::vector<std::filesystem::path> thread_files(const std::filesystem::path& root);

}  // namespace meterly_adapter_amp::paths

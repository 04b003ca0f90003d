#pragma once
// Where an agent's data lives: an environment variable first, else a fixed place
// under the home directory.

#include <filesystem>

#include "meterly_core/error.hpp"

namespace meterly_adapter_common {

inline constexpr const char* kHomeNotSet = "home directory is not set";

// home_dir(), or the error "home directory is not set".
meterly_core::Result<std::filesystem::path> require_home();

}  // namespace meterly_adapter_common

#pragma once
// Where the Pi agent keeps its session files.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "meterly_core/error.hpp"

namespace meterly_adapter_pi::paths {

// A comma-separated list of session directories replacing the default.
inline constexpr const char* kAgentDirVariable = "PI_AGENT_DIR";

// The roots named by "PI_AGENT_DIR" when it is not blank (no default then, even when nothing qualifies), else
// ".pi/agent/sessions" in the home directory when it exists. Fails with "home
// directory is not set" only when the default is needed.
meterly_core::Result<std::vector<std::filesystem::path>> paths();

}  // namespace meterly_adapter_pi::paths

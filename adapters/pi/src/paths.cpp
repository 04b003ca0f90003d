#include "meterly_adapter_pi/paths.hpp"

#include "meterly_adapter_common/env_paths.hpp"
#include "meterly_adapter_common/location.hpp"

namespace meterly_adapter_pi::paths {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;

meterly_core::Result<std::vector<fs::path>> paths(std::optional<std::string_view> path) {
    if (auto roots = common::configured_roots(path, kAgentDirVariable)) return std::move(*roots);
    auto home = common::require_home();
    if (!home) return std::unexpected(std::move(home.error()));
    return common::existing_directories({*home / ".pi" / "agent" / "sessions"});
}

}  // namespace meterly_adapter_pi::paths

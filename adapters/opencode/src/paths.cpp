#include "meterly_adapter_opencode/paths.hpp"

#include <cstdlib>

#include "meterly_adapter_common/env_paths.hpp"
#include "meterly_adapter_common/location.hpp"
#include "meterly_adapter_common/path_dedup.hpp"

namespace meterly_adapter_opencode::paths {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;

meterly_core::Result<std::vector<fs::path>> paths() {
    std::vector<fs::path> candidates;
    constexpr common::PathListRules kRules{common::NonUtf8Value::whole_piece, common::EmptyValue::no_pieces};
    if (auto listed = common::env_path_list("OPENCODE_DATA_DIR", kRules)) {
        candidates = std::move(*listed);
    } else {
        fs::path base;
        const char* xdg = std::getenv("XDG_DATA_HOME");
        if (xdg != nullptr && fs::path(xdg).is_absolute()) {
            base = xdg;
        } else {
            auto home = common::require_home();
            if (!home) return std::unexpected(std::move(home.error()));
            base = *home / ".local" / "share";
        }
        candidates.push_back(base / "opencode");
    }
    std::vector<fs::path> roots = common::existing_directories(std::move(candidates));
    common::remove_repeated_paths(roots, common::PathIdentity::exact_text);
    return roots;
}

}  // namespace meterly_adapter_opencode::paths

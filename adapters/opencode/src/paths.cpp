/*
 * Finds OpenCode's data directories. A list configured through OPENCODE_DATA_DIR under kRule is
 * used whenever configured_roots returns one. Otherwise the default under the data base directory
 * is built. Both go through existing_unique with the same rule.
 */
#include "meterly_adapter_opencode/paths.hpp"

#include <cstdlib>

#include "meterly_adapter_common/data_roots.hpp"
#include "meterly_adapter_common/location.hpp"

namespace meterly_adapter_opencode::paths {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;

meterly_core::Result<std::vector<fs::path>> paths() {
    static constexpr common::DataRootsRule kRule{
        .variable = "OPENCODE_DATA_DIR",
        .list_rules = {common::NonUtf8Value::whole_piece, common::EmptyValue::no_pieces},
    };
    if (auto listed = common::configured_roots(kRule, common::env_value(kRule.variable))) {
        return common::existing_unique(std::move(*listed), kRule);
    }
    // The default lives in the data base directory.
    fs::path base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored in favour of the home directory. Only that branch can
    // fail, when there is no home.
    if (xdg != nullptr && fs::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        auto home = common::require_home();
        if (!home) return std::unexpected(std::move(home.error()));
        base = *home / ".local" / "share";
    }
    return common::existing_unique({base / "opencode"}, kRule);
}

}  // namespace meterly_adapter_opencode::paths

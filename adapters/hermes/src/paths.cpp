#include "meterly_adapter_hermes/paths.hpp"

#include "meterly_adapter_common/env_paths.hpp"
#include "meterly_adapter_common/location.hpp"
#include "meterly_adapter_common/path_dedup.hpp"

namespace meterly_adapter_hermes::paths {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;

meterly_core::Result<std::vector<fs::path>> hermes_state_db_paths() {
    std::vector<fs::path> roots;
    if (auto listed = common::env_path_list("HERMES_HOME")) {
        roots = std::move(*listed);
    } else {
        auto home = common::require_home();
        if (!home) return std::unexpected(std::move(home.error()));
        roots.push_back(*home / ".hermes");
    }

    std::vector<fs::path> databases;
    for (const fs::path& root : roots) {
        fs::path db = root / "state.db";
        std::error_code ec;
        if (fs::is_regular_file(db, ec)) databases.push_back(std::move(db));
    }
    common::remove_repeated_paths(databases, common::PathIdentity::exact_text);
    return databases;
}

}  // namespace meterly_adapter_hermes::paths

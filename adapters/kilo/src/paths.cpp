#include "meterly_adapter_kilo/paths.hpp"

#include "meterly_adapter_common/env_paths.hpp"
#include "meterly_adapter_common/location.hpp"
#include "meterly_adapter_common/path_dedup.hpp"

namespace meterly_adapter_kilo::paths {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;

std::vector<fs::path> paths() {
    std::vector<fs::path> candidates;
    if (auto listed = common::env_path_list("KILO_DATA_DIR")) {
        candidates = std::move(*listed);
    } else if (auto home = common::require_home()) {
        candidates.push_back(*home / ".local" / "share" / "kilo");
    }
    std::vector<fs::path> roots = common::existing_directories(std::move(candidates));
    common::remove_repeated_paths(roots, common::PathIdentity::exact_text);
    return roots;
}

std::vector<fs::path> database_paths() {
    std::vector<fs::path> databases;
    for (const fs::path& root : paths()) {
        fs::path db = root / "kilo.db";
        std::error_code ec;
        if (fs::is_regular_file(db, ec)) databases.push_back(std::move(db));
    }
    return databases;
}

}  // namespace meterly_adapter_kilo::paths

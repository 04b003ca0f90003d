#include "meterly_adapter_gemini/paths.hpp"

#include <system_error>

#include "meterly_adapter_common/env_paths.hpp"
#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/path_dedup.hpp"
#include "meterly_adapter_common/path_order.hpp"
#include "meterly_core/home.hpp"

namespace meterly_adapter_gemini::paths {

namespace fs = std::filesystem;

std::vector<fs::path> roots() {
    std::vector<fs::path> candidates;
    if (auto configured = meterly_adapter_common::env_path_list(kDataDirVariable)) {
        candidates = std::move(*configured);
    } else if (auto home = meterly_core::home::home_dir()) {
        candidates.push_back(*home / ".gemini" / "tmp");
    }
    auto roots = meterly_adapter_common::existing_directories(std::move(candidates));
    meterly_adapter_common::remove_repeated_paths(roots, meterly_adapter_common::PathIdentity::components);
    return roots;
}

meterly_core::Result<std::vector<fs::path>> discover_log_files() {
    std::vector<fs::path> files;
    for (const fs::path& root : roots()) {
        meterly_adapter_common::collect_files_with_extension(root, "json", files);
        meterly_adapter_common::collect_files_with_extension(root, "jsonl", files);
    }
    meterly_adapter_common::sort_paths(files);
    meterly_adapter_common::remove_adjacent_duplicate_paths(files);
    return files;
}

}  // namespace meterly_adapter_gemini::paths

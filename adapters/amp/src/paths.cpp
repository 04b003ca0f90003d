#include "meterly_adapter_amp/paths.hpp"

#include "meterly_adapter_common/env_paths.hpp"
#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/location.hpp"
#include "meterly_adapter_common/path_dedup.hpp"

namespace meterly_adapter_amp::paths {

namespace fs = std::filesystem;

meterly_core::Result<std::vector<fs::path>> roots() {
    std::vector<fs::path> candidates;
    if (auto configured = meterly_adapter_common::env_path_list(kDataDirVariable)) {
        candidates = std::move(*configured);
    } else {
        auto home = meterly_adapter_common::require_home();
        if (!home) return std::unexpected(home.error());
        candidates.push_back(*home / ".local/share/amp");
    }
    auto found = meterly_adapter_common::existing_directories(std::move(candidates));
    meterly_adapter_common::remove_repeated_paths(found, meterly_adapter_common::PathIdentity::components);
    return found;
}

std::vector<fs::path> thread_files(const fs::path& root) {
    std::vector<fs::path> files;
    meterly_adapter_common::collect_files_with_extension(root / "threads", "json", files);
    return files;
}

}  // namespace meterly_adapter_amp::paths

/*
 * Locates Amp's data roots and their thread files through the shared helpers. Roots come from
 * AMP_DATA_DIR, or else from the home default, and are compared component by component. Thread
 * files are the .json files under each root's threads directory.
 */
#include "meterly_adapter_amp/paths.hpp"

#include "meterly_adapter_common/data_roots.hpp"
#include "meterly_adapter_common/files.hpp"

namespace meterly_adapter_amp::paths {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;

meterly_core::Result<std::vector<fs::path>> roots() {
    static constexpr common::DataRootsRule kRule{
        .variable = kDataDirVariable,
        .defaults = {".local/share/amp"},
        .identity = common::PathIdentity::components,
    };
    return common::data_roots(kRule);
}

std::vector<fs::path> thread_files(const fs::path& root) {
    std::vector<fs::path> files;
    common::collect_files_with_extension(root / "threads", "json", files);
    return files;
}

}  // namespace meterly_adapter_amp::paths

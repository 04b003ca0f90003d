/*
 * Finds the Gemini log files by resolving data roots from a rule built on kDataDirVariable with a
 * default of .gemini/tmp, collecting the json and jsonl files under each root, then sorting and
 * removing duplicates. A failed root lookup is passed back as the error before any file is
 * collected.
 */
#include "meterly_adapter_gemini/paths.hpp"

#include "meterly_adapter_common/data_roots.hpp"
#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/path_order.hpp"

namespace meterly_adapter_gemini::paths {

namespace fs = std::filesystem;

meterly_core::Result<std::vector<fs::path>> discover_log_files() {
    static constexpr meterly_adapter_common::DataRootsRule kRule{
        .variable = kDataDirVariable,
        .defaults = {".gemini/tmp"},
        .missing_home = meterly_adapter_common::MissingHome::no_roots,
        .identity = meterly_adapter_common::PathIdentity::components,
    };
    // With MissingHome::no_roots, a missing home is meant to yield no default roots rather than an
    // error.
    auto found_roots = meterly_adapter_common::data_roots(kRule);
    if (!found_roots) return std::unexpected(found_roots.error());
    std::vector<fs::path> files;
    static constexpr std::string_view kExtensions[] = {"json", "jsonl"};
    for (const fs::path& root : *found_roots) {
        meterly_adapter_common::collect_files_with_extensions(root, kExtensions, files);
    }
    // Sorting first places equal paths side by side, which the adjacent-duplicate removal needs
    // when one file is collected from more than one root.
    meterly_adapter_common::sort_paths(files);
    meterly_adapter_common::remove_adjacent_duplicate_paths(files);
    return files;
}

}  // namespace meterly_adapter_gemini::paths

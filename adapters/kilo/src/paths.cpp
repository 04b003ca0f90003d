/*
 * Finds each kilo.db regular file under the KILO_DATA_DIR roots, or under .local/share/kilo by
 * default, yielding no paths when there is no home directory.
 */
#include "meterly_adapter_kilo/paths.hpp"

#include "meterly_adapter_common/data_roots.hpp"

namespace meterly_adapter_kilo::paths {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;

std::vector<fs::path> database_paths() {
    static constexpr common::DataRootsRule kRule{.variable = "KILO_DATA_DIR",
                                                 .defaults = {".local/share/kilo"},
                                                 .missing_home = common::MissingHome::no_roots,
                                                 .entry = "kilo.db",
                                                 .existing = common::Existing::regular_file};
    // Without a home directory there is simply no root.
    return common::data_roots(kRule).value_or(std::vector<fs::path>{});
}

}  // namespace meterly_adapter_kilo::paths

/*
 * Lists the ZCode usage databases, one per ZCode home, through the shared data-roots rules.
 */
#include "meterly_adapter_zcode/paths.hpp"

#include "meterly_adapter_common/data_roots.hpp"

namespace meterly_adapter_zcode::paths {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;

std::vector<fs::path> db_paths() {
    // When ZCODE_HOME holds only commas and blanks it counts as unset, so the .zcode default
    // applies. Only a regular file at cli/db/db.sqlite is kept.
    static constexpr common::DataRootsRule kRule{
        .variable = "ZCODE_HOME",
        .list_rules = {common::NonUtf8Value::whole_piece, common::EmptyValue::unset_when_no_piece},
        .defaults = {".zcode"},
        .missing_home = common::MissingHome::no_roots,
        .entry = "cli/db/db.sqlite",
        .existing = common::Existing::regular_file,
        .kept = common::KeptPath::canonical,
    };
    // Without a home directory there is simply no root.
    return common::data_roots(kRule).value_or(std::vector<fs::path>{});
}

}  // namespace meterly_adapter_zcode::paths

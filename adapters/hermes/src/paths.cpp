/*
 * Locates Hermes state databases: the state.db regular file under each root named by HERMES_HOME,
 * or under .hermes by default, resolved by the shared data-root rule.
 */
#include "meterly_adapter_hermes/paths.hpp"

#include "meterly_adapter_common/data_roots.hpp"

namespace meterly_adapter_hermes::paths {

namespace common = meterly_adapter_common;

meterly_core::Result<std::vector<std::filesystem::path>> hermes_state_db_paths() {
    static constexpr common::DataRootsRule kRule{
        .variable = "HERMES_HOME",
        .defaults = {".hermes"},
        .entry = "state.db",
        .existing = common::Existing::regular_file,
    };
    return common::data_roots(kRule);
}

}  // namespace meterly_adapter_hermes::paths

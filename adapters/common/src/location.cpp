/*
 * Gives the home directory from home_dir, or fails with kHomeNotSet when none is found.
 */
#include "meterly_adapter_common/location.hpp"

#include "meterly_core/home.hpp"

namespace meterly_adapter_common {

meterly_core::Result<std::filesystem::path> require_home() {
    if (auto home = meterly_core::home::home_dir()) return std::move(*home);
    return meterly_core::fail(kHomeNotSet);
}

}  // namespace meterly_adapter_common

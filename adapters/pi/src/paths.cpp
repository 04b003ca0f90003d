/*
 * Builds the pi adapter's list of data roots by passing one fixed rule to the shared data_roots
 * helper, which reads kAgentDirVariable and otherwise falls back to the default
 * .pi/agent/sessions.
 */
#include "meterly_adapter_pi/paths.hpp"

#include "meterly_adapter_common/data_roots.hpp"

namespace meterly_adapter_pi::paths {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;

meterly_core::Result<std::vector<fs::path>> paths() {
    // A blank or non-UTF-8 value of the variable counts as unset, and a missing home is reported
    // as an error.
    static constexpr common::DataRootsRule kRoots{
        .variable = kAgentDirVariable,
        .list_rules = {common::NonUtf8Value::unset, common::EmptyValue::unset_when_blank},
        .defaults = {".pi/agent/sessions"},
        .missing_home = common::MissingHome::error,
        .identity = common::PathIdentity::components,
    };
    return common::data_roots(kRoots);
}

}  // namespace meterly_adapter_pi::paths

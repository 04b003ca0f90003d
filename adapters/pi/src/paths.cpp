#include "meterly_adapter_pi/paths.hpp"

#include "meterly_adapter_common/data_roots.hpp"

namespace meterly_adapter_pi::paths {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;

meterly_core::Result<std::vector<fs::path>> paths(std::optional<std::string_view> path) {
    static constexpr common::DataRootsRule kRoots{
        .variable = kAgentDirVariable,
        .list_rules = {common::NonUtf8Value::unset, common::EmptyValue::unset_when_blank},
        .defaults = {".pi/agent/sessions"},
        .missing_home = common::MissingHome::error,
        .identity = common::PathIdentity::components,
    };
    if (path && common::configured_roots(kRoots, path)) return common::data_roots_from_value(kRoots, path);
    return common::data_roots(kRoots);
}

}  // namespace meterly_adapter_pi::paths

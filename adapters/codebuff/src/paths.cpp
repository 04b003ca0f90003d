#include "meterly_adapter_codebuff/paths.hpp"

#include "meterly_adapter_common/env_paths.hpp"
#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/location.hpp"
#include "meterly_adapter_common/path_components.hpp"
#include "meterly_adapter_common/path_dedup.hpp"
#include "meterly_adapter_common/path_order.hpp"

namespace meterly_adapter_codebuff::paths {

namespace fs = std::filesystem;

namespace {

// True when the last component of the path is the name "projects".
bool named_projects(const fs::path& path) {
    const auto components = meterly_adapter_common::path_components(path.native());
    return !components.empty() && components.back().kind == meterly_adapter_common::PathComponent::Kind::normal &&
           components.back().name == "projects";
}

}  // namespace

meterly_core::Result<std::vector<fs::path>> codebuff_project_roots() {
    std::vector<fs::path> bases;
    if (auto configured = meterly_adapter_common::env_path_list(kDataDirVariable)) {
        bases = std::move(*configured);
    } else {
        auto home = meterly_adapter_common::require_home();
        if (!home) return std::unexpected(home.error());
        for (const char* channel : {"manicode", "manicode-dev", "manicode-staging"}) {
            bases.push_back(*home / ".config" / channel);
        }
    }
    for (fs::path& base : bases) {
        if (!named_projects(base)) base /= "projects";
    }
    auto roots = meterly_adapter_common::existing_directories(std::move(bases));
    meterly_adapter_common::remove_repeated_paths(roots, meterly_adapter_common::PathIdentity::components);
    return roots;
}

meterly_core::Result<std::vector<fs::path>> discover_chat_files() {
    auto roots = codebuff_project_roots();
    if (!roots) return std::unexpected(roots.error());
    std::vector<fs::path> files;
    std::vector<fs::path> found;
    for (const fs::path& root : *roots) {
        found.clear();
        meterly_adapter_common::collect_files_with_extension(root, "json", found);
        for (auto& file : found) {
            if (file.filename() == "chat-messages.json") files.push_back(std::move(file));
        }
    }
    meterly_adapter_common::sort_paths(files);
    return files;
}

}  // namespace meterly_adapter_codebuff::paths

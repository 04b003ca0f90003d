/*
 * Finds Codebuff project directories and the chat-messages.json files inside them.
 * codebuff_project_roots takes base directories from the data-dir variable or, when that yields
 * none, from default bases under the home directory. It turns each base into its projects
 * directory and keeps only existing, distinct roots. discover_chat_files walks those roots for
 * JSON files named chat-messages.json and returns them in one sorted list.
 */
#include "meterly_adapter_codebuff/paths.hpp"

#include <cstdlib>

#include "meterly_adapter_codebuff/detail/paths.hpp"
#include "meterly_adapter_common/data_roots.hpp"
#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/path_components.hpp"
#include "meterly_adapter_common/path_order.hpp"

namespace meterly_adapter_codebuff::paths {

namespace fs = std::filesystem;

namespace {

// True when the last component of the path is the name "projects".
bool named_projects(const fs::path& path) {
    // Matches on the parsed last component rather than the raw text, so a base written b/projects/
    // with a trailing separator still counts, as the roots test expects.
    const auto components = meterly_adapter_common::path_components(path.native());
    return !components.empty() && components.back().kind == meterly_adapter_common::PathComponent::Kind::normal &&
           components.back().name == "projects";
}

}  // namespace

meterly_core::Result<std::vector<fs::path>> codebuff_project_roots() {
    static constexpr meterly_adapter_common::DataRootsRule kRule{
        .variable = kDataDirVariable,
        .defaults = {".config/manicode", ".config/manicode-dev", ".config/manicode-staging"},
        .identity = meterly_adapter_common::PathIdentity::components,
    };
    // An unset variable becomes nullopt; the tests show a set but empty variable gives an empty
    // list, not the defaults.
    const char* value = std::getenv(kDataDirVariable);
    auto bases =
        meterly_adapter_common::configured_roots(kRule, value ? std::optional<std::string_view>(value) : std::nullopt);
    // Defaults are reached only here, so the missing-home error can surface only when the variable
    // gives no roots.
    if (!bases) {
        auto defaults = meterly_adapter_common::default_roots(kRule);
        if (!defaults) return std::unexpected(defaults.error());
        bases = std::move(*defaults);
    }
    // A base already named "projects" is its own project root.
    for (fs::path& base : *bases) {
        // Example: base a becomes a/projects, while b/projects/projects is kept as is rather than
        // gaining another projects.
        if (!named_projects(base)) base /= "projects";
    }
    // Deduplication compares path components, so a, a/./projects and a// collapse to one
    // a/projects in the tests, and non-existing paths are dropped.
    return meterly_adapter_common::existing_unique(std::move(*bases), kRule);
}

meterly_core::Result<std::vector<fs::path>> discover_chat_files() {
    auto roots = codebuff_project_roots();
    if (!roots) return std::unexpected(roots.error());
    std::vector<fs::path> files;
    std::vector<fs::path> found;
    for (const fs::path& root : *roots) {
        // Cleared before each root so only that root's matches are filtered below.
        found.clear();
        meterly_adapter_common::collect_files_with_extension(root, "json", found);
        for (auto& file : found) {
            if (file.filename() == "chat-messages.json") files.push_back(std::move(file));
        }
    }
    // Sorting after all roots are merged gives one order across roots; the tests expect p/...
    // before p.x/....
    meterly_adapter_common::sort_paths(files);
    return files;
}

}  // namespace meterly_adapter_codebuff::paths

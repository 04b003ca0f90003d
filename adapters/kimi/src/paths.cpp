/*
 * Finds the Kimi data roots and, below each root's "sessions" directory, the wire.jsonl files laid
 * out as session or sub-agent files. roots() reads the data-directory variable or the home
 * defaults, and falls back to the share-directory variable. wire_file() classifies one path by its
 * components below the sessions directory. discover_wire_files() walks every root, keeps the
 * accepted files, then sorts them and drops repeats, so a root listed twice yields each file once.
 */
#include "meterly_adapter_kimi/paths.hpp"

#include <array>

#include "meterly_adapter_common/data_roots.hpp"
#include "meterly_adapter_common/env_paths.hpp"
#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/path_components.hpp"
#include "meterly_adapter_common/path_order.hpp"
#include "meterly_adapter_kimi/detail/paths.hpp"

namespace meterly_adapter_kimi::paths {

namespace fs = std::filesystem;
using meterly_adapter_common::PathComponent;

std::vector<fs::path> roots() {
    namespace common = meterly_adapter_common;
    static constexpr common::DataRootsRule kRule{
        .variable = kDataDirVariable,
        .defaults = {".kimi", ".kimi-code"},
        .missing_home = common::MissingHome::no_roots,
        .identity = common::PathIdentity::components,
    };
    static constexpr common::DataRootsRule kShareRule{
        .variable = kShareDirVariable,
        .form = common::VariableForm::single,
        .identity = common::PathIdentity::components,
    };
    // The share-directory variable is consulted only when the data-directory variable gives no
    // configured roots; it names a single root, kept only if it exists.
    if (!common::configured_roots(kRule, common::env_value(kRule.variable))) {
        if (auto share = common::configured_roots(kShareRule, common::env_value(kShareRule.variable))) {
            return common::existing_unique(std::move(*share), kShareRule);
        }
    }
    return common::data_roots(kRule).value_or(std::vector<fs::path>{});
}

std::optional<WireFile> wire_file(const fs::path& file, const fs::path& sessions_dir) {
    auto rest = meterly_adapter_common::components_below(file.native(), sessions_dir.native());
    if (!rest) return std::nullopt;
    // Five slots hold the deepest accepted layout, workspace/session/agents/agent/wire.jsonl.
    std::array<PathComponent, 5> parts;
    std::size_t count = 0;
    while (auto part = rest->next()) {
        // The size check comes before the write, so a sixth component rejects the path instead of
        // overrunning the array; a "." or ".." component rejects it too.
        if (count == parts.size() || part->kind != PathComponent::Kind::normal) return std::nullopt;
        parts[count++] = *part;
    }
    // Short-circuiting keeps count - 1 from being read at zero. Example: w/s/wire.jsonl gives
    // count 3; w/s/agents/a/wire.jsonl gives count 5 with "agents" third, which makes it a
    // sub-agent file.
    if ((count != 3 && count != 5) || parts[count - 1].name != "wire.jsonl") return std::nullopt;
    return WireFile{file, count == 5 && (parts[2].name == "agents" || parts[2].name == "subagents")};
}

std::vector<WireFile> discover_wire_files() {
    std::vector<WireFile> files;
    std::vector<fs::path> found;
    for (const fs::path& root : roots()) {
        const fs::path sessions = root / "sessions";
        // The buffer is reused across roots; clearing it keeps one root's files from being matched
        // against the next root's sessions directory.
        found.clear();
        meterly_adapter_common::collect_files_with_extension(sessions, "jsonl", found);
        for (auto& file : found) {
            // Paths in another layout, such as w/wire.jsonl or w/s/notes.jsonl, are dropped here.
            if (auto wire = wire_file(file, sessions)) files.push_back(std::move(*wire));
        }
    }
    // Sorting puts equal paths side by side, which std::unique needs because it drops only
    // adjacent repeats.
    meterly_adapter_common::sort_by_path(files, [](const WireFile& f) -> const fs::path& { return f.path; });
    files.erase(std::unique(files.begin(), files.end(),
                            [](const WireFile& a, const WireFile& b) {
                                return meterly_adapter_common::same_path(a.path, b.path);
                            }),
                files.end());
    return files;
}

}  // namespace meterly_adapter_kimi::paths

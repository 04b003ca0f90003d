/*
 * Finds the Claude agent's "projects" directories and the transcript files below them.
 * projects_dirs gathers candidate roots in a fixed order: the configured or default root, then the
 * XDG config location, then the home config location. existing_unique then filters them, and the
 * tests show it keeps only roots holding a "projects" directory, one per canonical directory.
 * discover_transcripts walks every root for ".jsonl" files, keeps those whose layout is_transcript
 * accepts, and returns them sorted with duplicates removed.
 */
#include "meterly_adapter_claude/paths.hpp"

#include <cstdlib>
#include <string_view>

#include "meterly_adapter_claude/detail/paths.hpp"
#include "meterly_adapter_common/data_roots.hpp"
#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/location.hpp"
#include "meterly_adapter_common/path_components.hpp"
#include "meterly_adapter_common/path_order.hpp"

namespace meterly_adapter_claude::paths {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;
using common::PathComponent;

std::vector<fs::path> projects_dirs() {
    // Every root counts only through its "projects" directory.
    static constexpr common::DataRootsRule kRule{
        .variable = kConfigDirVariable,
        .form = common::VariableForm::single,
        .defaults = {".claude"},
        .missing_home = common::MissingHome::no_roots,
        .entry = "projects",
        .identity = common::PathIdentity::canonical,
    };
    std::vector<fs::path> candidates;
    // An unset or blank variable leaves no configured roots, so the home default is used (tests:
    // "" and " \t" both give home/.claude/projects).
    if (auto configured = common::configured_roots(kRule, common::env_value(kRule.variable))) {
        candidates = std::move(*configured);
    } else {
        // With no home directory the defaults fail, which gives no default root rather than an
        // error.
        candidates = common::default_roots(kRule).value_or(std::vector<fs::path>{});
    }
    // XDG and home-config roots are added even when the variable is set, so one directory named
    // several ways collapses in existing_unique to the first spelling.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && fs::path(xdg).is_absolute()) candidates.push_back(fs::path(xdg) / "claude");
    if (auto home = common::require_home()) candidates.push_back(*home / ".config" / "claude");
    // Candidate order decides the result order and which spelling survives deduplication.
    return common::existing_unique(std::move(candidates), kRule);
}

bool is_transcript(const fs::path& file, const fs::path& projects_dir) {
    // A file that is not below projects_dir, such as a "../x" path, has no components here and is
    // rejected.
    auto rest = common::components_below(file.native(), projects_dir.native());
    if (!rest) return false;
    // project, then either the file or session/subagents/.../file.
    std::size_t count = 0;
    std::string_view third;
    std::string_view name;
    while (auto part = rest->next()) {
        // A ".." component, or any non-normal component or empty name, rejects the whole path.
        if (part->kind != PathComponent::Kind::normal || part->name.empty()) return false;
        if (++count == 3) third = part->name;
        name = part->name;
    }
    // A name of exactly ".jsonl" (size 6) has no stem and is rejected.
    if (!name.ends_with(".jsonl") || name.size() <= 6) return false;
    if (count == 2) return true;
    // Example: "-work-app/s1/subagents/agent-a1.jsonl" has count 4 and third "subagents", so it is
    // accepted; "-work-app/s1/agent-a1.jsonl" has count 3 and is rejected.
    return count >= 4 && third == "subagents" && name.starts_with("agent-");
}

std::vector<fs::path> discover_transcripts() {
    std::vector<fs::path> transcripts;
    std::vector<fs::path> found;
    for (const fs::path& projects : projects_dirs()) {
        // found is reused across roots; clearing it keeps one root's files from being filtered
        // against another root.
        found.clear();
        common::collect_files_with_extension(projects, "jsonl", found);
        for (fs::path& file : found) {
            if (is_transcript(file, projects)) transcripts.push_back(std::move(file));
        }
    }
    // Sorting comes before removing adjacent duplicates, so any file collected twice ends up
    // adjacent and is dropped once.
    common::sort_paths(transcripts);
    common::remove_adjacent_duplicate_paths(transcripts);
    return transcripts;
}

}  // namespace meterly_adapter_claude::paths

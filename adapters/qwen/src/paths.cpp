#include "meterly_adapter_qwen/paths.hpp"

#include <algorithm>
#include <array>

#include "meterly_adapter_common/data_roots.hpp"
#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/path_components.hpp"
#include "meterly_adapter_common/path_order.hpp"
#include "meterly_adapter_common/utf8_lossy.hpp"
#include "meterly_adapter_qwen/detail/paths.hpp"

namespace meterly_adapter_qwen::paths {

namespace fs = std::filesystem;
using meterly_adapter_common::PathComponent;

namespace {

// Excludes root, "." and ".." kinds, so "projects/../chats/s1.jsonl" is not taken as a project
// named "..".
bool is_name(const PathComponent& c) { return c.kind == PathComponent::Kind::normal; }

}  // namespace

std::vector<fs::path> paths() {
    static constexpr meterly_adapter_common::DataRootsRule kRule{
        .variable = kDataDirVariable,
        .defaults = {".qwen"},
        .missing_home = meterly_adapter_common::MissingHome::no_roots,
    };
    // Without a home directory there are no roots rather than an error.
    return meterly_adapter_common::data_roots(kRule).value_or(std::vector<fs::path>{});
}

meterly_core::Result<std::vector<fs::path>> discover_chat_files() {
    std::vector<fs::path> chat_files;
    std::vector<fs::path> found;
    for (const fs::path& root : paths()) {
        const fs::path projects = root / "projects";
        std::error_code ec;
        // The error_code overload means a missing or unreadable "projects" is skipped rather than
        // throwing.
        if (!fs::is_directory(projects, ec)) continue;
        found.clear();
        meterly_adapter_common::collect_files_with_extension(projects, "jsonl", found);
        for (auto& file : found) {
            if (is_chat_file(file, projects)) chat_files.push_back(std::move(file));
        }
    }
    // Sorting happens once after all roots, so files from a root listed later in the variable can
    // come first.
    meterly_adapter_common::sort_paths(chat_files);
    return chat_files;
}

bool is_chat_file(const fs::path& file, const fs::path& projects_dir) {
    auto rest = meterly_adapter_common::components_below(file.native(), projects_dir.native());
    if (!rest) return false;
    // Holds at most three components. A fourth one means the file sits deeper, and it is rejected
    // at once.
    std::array<PathComponent, 3> parts;
    std::size_t count = 0;
    while (auto part = rest->next()) {
        if (count == parts.size()) return false;
        parts[count++] = *part;
    }
    if (count != 3 || !std::all_of(parts.begin(), parts.end(), is_name)) return false;
    // The name is judged as text with invalid UTF-8 replaced; an ASCII suffix and
    // the length test come out the same on the raw bytes.
    const std::string_view name = parts[2].name;
    // Six bytes is exactly ".jsonl", so a file named only ".jsonl" is accepted.
    return !parts[0].name.empty() && parts[1].name == "chats" && name.size() >= 6 && name.ends_with(".jsonl");
}

std::optional<std::string> project_from_file(const fs::path& file) {
    const auto components = meterly_adapter_common::path_components(file.native());
    if (components.size() < 4) return std::nullopt;
    // Windows of four are scanned from the end toward the front, so the last match wins. The
    // start==0 test comes before the decrement so the unsigned index never wraps.
    for (std::size_t start = components.size() - 4;; --start) {
        const auto* w = &components[start];
        if (is_name(w[0]) && is_name(w[1]) && is_name(w[2]) && is_name(w[3]) && w[0].name == "projects" &&
            w[2].name == "chats") {
            return meterly_adapter_common::utf8_lossy(w[1].name);
        }
        if (start == 0) return std::nullopt;
    }
}

}  // namespace meterly_adapter_qwen::paths

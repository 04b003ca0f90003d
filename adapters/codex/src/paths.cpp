/*
 * Finds the rollout files below the Codex home. discover_rollout_files resolves the home and
 * collects every file with a jsonl or zst extension below sessions and archived_sessions into one
 * list. rollout_files then keeps only files named "rollout-" and only those directly in
 * archived_sessions. It keeps a compressed file only when its plain twin is absent, and it keeps
 * the sorted order.
 */
#include "meterly_adapter_codex/paths.hpp"

#include <string>
#include <string_view>
#include <unordered_set>

#include "meterly_adapter_codex/detail/paths.hpp"
#include "meterly_adapter_common/data_roots.hpp"
#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/path_components.hpp"
#include "meterly_adapter_common/path_order.hpp"

namespace meterly_adapter_codex::paths {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;

namespace {

constexpr std::string_view kPlain = ".jsonl";
constexpr std::string_view kCompressed = ".jsonl.zst";
constexpr std::string_view kExtensions[] = {"jsonl", "zst"};

}  // namespace

std::optional<fs::path> codex_home() {
    // CODEX_HOME names one directory; otherwise ".codex" below the home is used, and with no home
    // directory there are no roots.
    static constexpr common::DataRootsRule kRule{
        .variable = kHomeVariable,
        .form = common::VariableForm::single,
        .defaults = {".codex"},
        .missing_home = common::MissingHome::no_roots,
    };
    auto roots = common::data_roots(kRule);
    // Only the first root is used.
    if (!roots || roots->empty()) return std::nullopt;
    return std::move(roots->front());
}

std::vector<RolloutFile> rollout_files(std::vector<fs::path> found, const fs::path& archived_dir) {
    common::sort_paths(found);
    // A file collected twice is listed once, since sorting puts the two copies side by side.
    common::remove_adjacent_duplicate_paths(found);
    const std::string& archived = archived_dir.native();
    const auto rollout_name = [&](const fs::path& file) {
        const std::string& path = file.native();
        const std::string_view name = common::filename_text(path);
        if (!name.starts_with("rollout-")) return std::string_view();
        // Below archived_sessions, only its own files count.
        const bool below_archived =
            path.size() > archived.size() && path.starts_with(archived) && path[archived.size()] == '/';
        if (below_archived && common::parent_path_text(path) != archived) return std::string_view();
        return name;
    };
    // Views into the paths of found; found is not changed after this, so the views stay valid.
    std::unordered_set<std::string_view> plain;
    for (const fs::path& file : found) {
        if (rollout_name(file).ends_with(kPlain)) plain.insert(file.native());
    }
    std::vector<RolloutFile> files;
    for (const fs::path& file : found) {
        const std::string_view name = rollout_name(file);
        if (name.ends_with(kPlain)) {
            files.push_back({file, common::Compression::none});
        } else if (name.ends_with(kCompressed) &&
                   !plain.contains(std::string_view(file.native()).substr(0, file.native().size() - 4))) {
            files.push_back({file, common::Compression::zstd});
        }
    }
    return files;
}

std::vector<RolloutFile> discover_rollout_files() {
    const auto home = codex_home();
    if (!home) return {};
    std::vector<fs::path> found;
    // Files collected at any depth below archived_sessions are filtered by rollout_files to those
    // directly in it.
    common::collect_files_with_extensions(*home / "sessions", kExtensions, found);
    const fs::path archived = *home / "archived_sessions";
    common::collect_files_with_extensions(archived, kExtensions, found);
    return rollout_files(std::move(found), archived);
}

}  // namespace meterly_adapter_codex::paths

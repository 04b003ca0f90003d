/*
 * Finds the conversation database files under every data root. Roots are resolved from kRule by
 * the shared data_roots helper. The collected paths are then reduced by canonical identity and
 * sorted, so overlapping roots yield each file once and in a stable order.
 */
#include "meterly_adapter_antigravity/paths.hpp"

#include "meterly_adapter_common/data_roots.hpp"
#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/path_dedup.hpp"
#include "meterly_adapter_common/path_order.hpp"

namespace meterly_adapter_antigravity::paths {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;

std::vector<fs::path> roots() {
    static constexpr common::DataRootsRule kRule{
        .variable = "ANTIGRAVITY_DATA_DIR",
        .defaults = {".gemini/antigravity", ".gemini/antigravity-cli", ".gemini/antigravity-ide",
                     ".gemini/antigravity-backup", ".config/antigravity"},
        .missing_home = common::MissingHome::no_roots,
        .existing = common::Existing::anything,
    };
    // A failure to resolve roots gives no roots rather than an error, so loading then finds no
    // databases.
    return common::data_roots(kRule).value_or(std::vector<fs::path>{});
}

std::vector<fs::path> conversation_db_paths() {
    std::vector<fs::path> databases;
    for (const fs::path& root : roots()) {
        fs::path conversations = root / "conversations";
        std::error_code ec;
        // A root that has a conversations directory is searched there, and otherwise the root
        // itself is searched; an is_directory error counts as no directory.
        common::collect_files_with_extension(fs::is_directory(conversations, ec) ? conversations : root, "db",
                                             databases);
    }
    common::remove_repeated_paths(databases, common::PathIdentity::canonical);
    common::sort_paths(databases);
    return databases;
}

}  // namespace meterly_adapter_antigravity::paths

/*
 * Finds the Droid agent's per-session settings files and derives a session id from each file name.
 * discover_settings_files lists every ".json" file under the configured roots, then keeps only the
 * names that session_id_of accepts.
 */
#include "meterly_adapter_droid/paths.hpp"

#include "meterly_adapter_common/data_roots.hpp"
#include "meterly_adapter_common/files.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_droid::paths {

namespace fs = std::filesystem;

// Returns a view into the caller's name, so the result lives only as long as that text. A name
// that is not valid UTF-8 or lacks the suffix gives none.
std::optional<std::string_view> session_id_of(std::string_view file_name) {
    if (!meterly_core::utils::is_valid_utf8(file_name) || !file_name.ends_with(kSettingsSuffix)) return std::nullopt;
    file_name.remove_suffix(kSettingsSuffix.size());
    return file_name;
}

meterly_core::Result<std::vector<fs::path>> discover_settings_files() {
    static constexpr meterly_adapter_common::DataRootsRule kRule{
        .variable = kSessionsDirVariable,
        .defaults = {".factory/sessions"},
        .identity = meterly_adapter_common::PathIdentity::components,
    };
    // A failure to work out the roots is passed straight to the caller.
    auto roots = meterly_adapter_common::data_roots(kRule);
    if (!roots) return std::unexpected(roots.error());

    std::vector<fs::path> found;
    // Every root feeds one list before any filtering.
    for (const fs::path& root : *roots) meterly_adapter_common::collect_files_with_extension(root, "json", found);
    std::vector<fs::path> settings;
    for (auto& file : found) {
        // Each kept path is moved out of found, which is not read again.
        if (session_id_of(file.filename().native())) settings.push_back(std::move(file));
    }
    return settings;
}

}  // namespace meterly_adapter_droid::paths

/*
 * Lists the sessions.db files Goose may have written. When GOOSE_PATH_ROOT gives roots, only
 * "data/sessions" below each root is searched. Otherwise the home-relative defaults in kRule are
 * searched, followed by APPDATA and XDG_DATA_HOME when set. existing_unique then applies kRule's
 * file and canonical-path rules to the list.
 */
#include "meterly_adapter_goose/paths.hpp"

#include <cstdlib>

#include "meterly_adapter_common/data_roots.hpp"

namespace meterly_adapter_goose::paths {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;

namespace {

// The session directories below the home directory; below the variable's root
// the database is in "data/sessions".
constexpr common::DataRootsRule kRule{
    .variable = "GOOSE_PATH_ROOT",
    .form = common::VariableForm::single,
    .defaults = {".local/share/goose/sessions", "Library/Application Support/goose/sessions",
                 ".local/share/Block/goose/sessions", "Library/Application Support/Block/goose/sessions"},
    .entry = "sessions.db",
    .existing = common::Existing::regular_file,
    .kept = common::KeptPath::canonical,
};

// The directory a non-empty environment variable names.
std::optional<fs::path> env_directory(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and an empty one are treated alike; the value is not trimmed.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return fs::path(value);
}

}  // namespace

meterly_core::Result<std::vector<fs::path>> goose_db_paths() {
    std::vector<fs::path> directories;
    if (auto roots = common::configured_roots(kRule, common::env_value(kRule.variable))) {
        for (const fs::path& root : *roots) directories.push_back(root / "data" / "sessions");
    } else {
        auto defaults = common::default_roots(kRule);
        // Without a home directory this fails here, before APPDATA or XDG_DATA_HOME are looked at.
        if (!defaults) return std::unexpected(std::move(defaults.error()));
        directories = std::move(*defaults);
        if (const auto appdata = env_directory("APPDATA"))
            directories.push_back(*appdata / "Block/goose/data/sessions");
        if (const auto xdg = env_directory("XDG_DATA_HOME")) directories.push_back(*xdg / "goose/sessions");
    }
    return common::existing_unique(std::move(directories), kRule);
}

}  // namespace meterly_adapter_goose::paths

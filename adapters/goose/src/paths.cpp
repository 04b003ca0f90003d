#include "meterly_adapter_goose/paths.hpp"

#include <cstdlib>

#include "meterly_adapter_common/env_paths.hpp"
#include "meterly_adapter_common/location.hpp"
#include "meterly_adapter_common/path_dedup.hpp"

namespace meterly_adapter_goose::paths {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;

namespace {

constexpr const char* kDatabase = "sessions.db";

// The directory a non-empty environment variable names.
std::optional<fs::path> env_directory(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return fs::path(value);
}

}  // namespace

meterly_core::Result<std::vector<fs::path>> default_goose_db_candidates() {
    auto home = common::require_home();
    if (!home) return std::unexpected(std::move(home.error()));
    std::vector<fs::path> candidates;
    for (const char* dir : {".local/share/goose/sessions", "Library/Application Support/goose/sessions",
                            ".local/share/Block/goose/sessions", "Library/Application Support/Block/goose/sessions"}) {
        candidates.push_back(*home / dir / kDatabase);
    }
    if (const auto appdata = env_directory("APPDATA"))
        candidates.push_back(*appdata / "Block/goose/data/sessions" / kDatabase);
    if (const auto xdg = env_directory("XDG_DATA_HOME")) candidates.push_back(*xdg / "goose/sessions" / kDatabase);
    return candidates;
}

meterly_core::Result<std::vector<fs::path>> goose_db_paths() {
    std::vector<fs::path> candidates;
    if (const auto root = common::env_single_path("GOOSE_PATH_ROOT")) {
        candidates.push_back(*root / "data" / "sessions" / kDatabase);
    } else {
        auto defaults = default_goose_db_candidates();
        if (!defaults) return std::unexpected(std::move(defaults.error()));
        candidates = std::move(*defaults);
    }
    std::vector<fs::path> databases;
    for (fs::path& candidate : candidates) {
        std::error_code ec;
        fs::path canonical = fs::canonical(candidate, ec);
        if (!ec) candidate = std::move(canonical);
        if (fs::is_regular_file(candidate, ec)) databases.push_back(std::move(candidate));
    }
    common::remove_repeated_paths(databases, common::PathIdentity::exact_text);
    return databases;
}

}  // namespace meterly_adapter_goose::paths

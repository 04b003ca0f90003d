#include "meterly_adapter_zcode/paths.hpp"

#include <cstdlib>

#include "meterly_adapter_common/env_paths.hpp"
#include "meterly_adapter_common/path_dedup.hpp"
#include "meterly_core/home.hpp"

namespace meterly_adapter_zcode::paths {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;

namespace {

std::optional<std::string_view> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
}

}  // namespace

std::optional<fs::path> canonical_directory(const fs::path& path) {
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (ec || !fs::is_directory(canonical, ec)) return std::nullopt;
    return canonical;
}

std::vector<fs::path> db_paths() {
    constexpr common::PathListRules kRules{common::NonUtf8Value::whole_piece, common::EmptyValue::unset_when_no_piece};
    std::vector<fs::path> roots;
    if (const auto configured = common::path_list_from_value(env_value("ZCODE_HOME"), kRules)) {
        for (const fs::path& root : *configured) {
            if (auto dir = canonical_directory(root)) roots.push_back(std::move(*dir));
        }
    } else if (const auto home = meterly_core::home::home_dir()) {
        if (auto dir = canonical_directory(*home / ".zcode")) roots.push_back(std::move(*dir));
    }
    common::remove_repeated_paths(roots, common::PathIdentity::exact_text);

    std::vector<fs::path> databases;
    for (const fs::path& root : roots) {
        const fs::path candidate = root / "cli" / "db" / "db.sqlite";
        std::error_code ec;
        fs::path db = fs::canonical(candidate, ec);
        if (ec || !fs::is_regular_file(db, ec)) continue;
        databases.push_back(std::move(db));
    }
    common::remove_repeated_paths(databases, common::PathIdentity::exact_text);
    return databases;
}

}  // namespace meterly_adapter_zcode::paths

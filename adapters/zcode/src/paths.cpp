#include "meterly_adapter_zcode/paths.hpp"

#include <cstdlib>

#include "meterly_adapter_common/env_paths.hpp"
#include "meterly_adapter_common/path_dedup.hpp"
#include "meterly_core/home.hpp"
#include "meterly_core/logger.hpp"

namespace meterly_adapter_zcode::paths {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;
using meterly_core::logger::debug_log;

namespace {

std::optional<std::string_view> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
}

}  // namespace

std::optional<fs::path> canonical_directory(const fs::path& path, bool debug, bool report) {
    meterly_cli::types::SharedArgs reporting;
    reporting.debug = debug && report;
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (ec) {
        debug_log(reporting, "Ignoring configured ZCODE_HOME root " + path.string() + ": " + ec.message());
        return std::nullopt;
    }
    if (!fs::is_directory(canonical, ec)) {
        debug_log(reporting, "Ignoring configured ZCODE_HOME root " + path.string() + ": not a directory");
        return std::nullopt;
    }
    return canonical;
}

std::vector<fs::path> db_paths(const meterly_cli::types::SharedArgs& args) {
    constexpr common::PathListRules kRules{common::NonUtf8Value::whole_piece, common::EmptyValue::unset_when_no_piece};
    std::vector<fs::path> roots;
    if (const auto configured = common::path_list_from_value(env_value("ZCODE_HOME"), kRules)) {
        for (const fs::path& root : *configured) {
            if (auto dir = canonical_directory(root, args.debug, true)) roots.push_back(std::move(*dir));
        }
    } else if (const auto home = meterly_core::home::home_dir()) {
        if (auto dir = canonical_directory(*home / ".zcode", args.debug, false)) roots.push_back(std::move(*dir));
    } else {
        debug_log(args, "Unable to resolve the default ZCode home");
    }
    common::remove_repeated_paths(roots, common::PathIdentity::exact_text);

    std::vector<fs::path> databases;
    for (const fs::path& root : roots) {
        const fs::path candidate = root / "cli" / "db" / "db.sqlite";
        std::error_code ec;
        fs::path db = fs::canonical(candidate, ec);
        if (ec) {
            debug_log(args, "Unable to access ZCode database " + candidate.string() + ": " + ec.message());
            continue;
        }
        if (!fs::is_regular_file(db, ec)) {
            debug_log(args, "ZCode database is not a file: " + db.string());
            continue;
        }
        databases.push_back(std::move(db));
    }
    common::remove_repeated_paths(databases, common::PathIdentity::exact_text);
    return databases;
}

}  // namespace meterly_adapter_zcode::paths

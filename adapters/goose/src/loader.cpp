#include "meterly_adapter_goose/loader.hpp"

#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/loader_tail.hpp"
#include "meterly_adapter_common/sqlite.hpp"
#include "meterly_adapter_goose/parser.hpp"
#include "meterly_adapter_goose/paths.hpp"
#include "meterly_core/logger.hpp"
#include "meterly_core/progress.hpp"

namespace meterly_adapter_goose::loader {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;
namespace sqlite = meterly_adapter_common::sqlite;
using meterly_cli::types::SharedArgs;
using meterly_core::logger::debug_log;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

namespace {

// The cache columns came with one schema version; a table without all four is
// read as before them.
bool has_cache_columns(sqlite::Connection& connection) {
    for (const std::string_view column : {"cache_read_tokens", "cache_write_tokens", "accumulated_cache_read_tokens",
                                          "accumulated_cache_write_tokens"}) {
        if (!sqlite::has_column(connection, "sessions", column)) return false;
    }
    return true;
}

meterly_core::Result<std::vector<LoadedEntry>> load_entries_inner(const SharedArgs& args, const PricingMap& pricing) {
    auto databases = paths::goose_db_paths();
    if (!databases) return std::unexpected(std::move(databases.error()));
    auto per_database = common::read_files_parallel(*databases, args.sequential_reads, [&](const fs::path& path) {
        return load_entries_from_db(path, pricing, args);
    });

    // A session once per database (the databases are distinct files).
    for (auto& sessions : per_database) {
        common::keep_first_by_key(sessions, [](const LoadedEntry& e) { return std::string_view(*e.entry.message.id); });
    }
    std::vector<LoadedEntry> entries = common::flatten_results(std::move(per_database));
    common::sort_by_time(entries);
    return entries;
}

}  // namespace

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const SharedArgs& args, const PricingMap& pricing) {
    return meterly_core::progress::track_usage_load("Goose", args.quiet,
                                                    [&] { return load_entries_inner(args, pricing); });
}

std::vector<LoadedEntry> load_entries_from_db(const fs::path& path, const PricingMap& pricing, const SharedArgs& args) {
    std::vector<LoadedEntry> entries;
    auto connection = sqlite::Connection::open_read_only(path);
    if (!connection) {
        debug_log(args, "Failed to open Goose database: " + path.string());
        return entries;
    }
    const parser::SessionsSchema schema{
        .updated_at = sqlite::has_column(*connection, "sessions", "updated_at"),
        .cache_tokens = has_cache_columns(*connection),
    };
    auto statement = connection->prepare(parser::sessions_query(schema));
    if (!statement) {
        debug_log(args, "Failed to read Goose database: " + path.string());
        return entries;
    }
    common::jsonl::JsonTextReader json;
    const auto scanned = statement->for_each_row([&] {
        if (auto entry = parser::row_to_entry(*statement, schema, pricing, json)) entries.push_back(std::move(*entry));
    });
    if (!scanned) debug_log(args, "Failed to query Goose database: " + path.string());
    return entries;
}

}  // namespace meterly_adapter_goose::loader

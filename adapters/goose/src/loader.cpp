#include "meterly_adapter_goose/loader.hpp"

#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/loader_tail.hpp"
#include "meterly_adapter_common/sqlite.hpp"
#include "meterly_adapter_goose/parser.hpp"
#include "meterly_adapter_goose/paths.hpp"

namespace meterly_adapter_goose::loader {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;
namespace sqlite = meterly_adapter_common::sqlite;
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

}  // namespace

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const PricingMap& pricing) {
    auto databases = paths::goose_db_paths();
    if (!databases) return std::unexpected(std::move(databases.error()));
    auto per_database =
        common::read_each(*databases, [&](const fs::path& path) { return load_entries_from_db(path, pricing); });

    // A session once per database (the databases are distinct files).
    for (auto& sessions : per_database) {
        common::keep_first_by_key(sessions, [](const LoadedEntry& e) { return std::string_view(*e.entry.message.id); });
    }
    std::vector<LoadedEntry> entries = common::flatten_results(std::move(per_database));
    common::sort_by_time(entries);
    return entries;
}

std::vector<LoadedEntry> load_entries_from_db(const fs::path& path, const PricingMap& pricing) {
    std::vector<LoadedEntry> entries;
    auto connection = sqlite::Connection::open_read_only(path);
    if (!connection) return entries;
    const parser::SessionsSchema schema{
        .updated_at = sqlite::has_column(*connection, "sessions", "updated_at"),
        .cache_tokens = has_cache_columns(*connection),
    };
    auto statement = connection->prepare(parser::sessions_query(schema));
    if (!statement) return entries;
    common::jsonl::JsonTextReader json;
    (void)statement->for_each_row([&] {
        if (auto entry = parser::row_to_entry(*statement, schema, pricing, json)) entries.push_back(std::move(*entry));
    });
    return entries;
}

}  // namespace meterly_adapter_goose::loader

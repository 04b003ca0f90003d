#include "meterly_adapter_zcode/loader.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <span>

#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/loader_tail.hpp"
#include "meterly_adapter_zcode/parser.hpp"
#include "meterly_adapter_zcode/paths.hpp"

namespace meterly_adapter_zcode::loader {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;
namespace sqlite = meterly_adapter_common::sqlite;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;
using parser::ZCodeRow;

namespace {

// The agent may hold its database while it runs: wait for it, and never write.
constexpr sqlite::OpenOptions kConnection{std::chrono::milliseconds(5000), true};

constexpr std::array<std::string_view, 7> kUsageRequired = {"id",     "session_id",   "started_at",   "model_id",
                                                            "status", "input_tokens", "output_tokens"};
constexpr std::array<std::string_view, 2> kSessionRequired = {"id", "directory"};

// Whether the table has every required column.
bool has_all(std::span<const std::string_view> required, const sqlite::ColumnSet& columns) {
    return std::all_of(required.begin(), required.end(),
                       [&columns](std::string_view column) { return columns.contains(column); });
}

}  // namespace

bool read_row(const sqlite::Statement& statement, ZCodeRow& row) {
    if (!statement.column_text_into(parser::kId, row.id) ||
        !statement.column_text_into(parser::kSessionId, row.session_id) ||
        !statement.column_text_into(parser::kModelId, row.model_id))
        return false;
    row.started_at = statement.column_i64(parser::kStartedAt).value_or(0);
    row.input_tokens = read_token_column(statement, parser::kInputTokens);
    row.output_tokens = read_token_column(statement, parser::kOutputTokens);
    row.cache_creation_tokens = read_token_column(statement, parser::kCacheCreationTokens);
    row.cache_read_tokens = read_token_column(statement, parser::kCacheReadTokens);
    row.total_tokens = read_token_column(statement, parser::kTotalTokens);
    auto optional_text = [&](int index) {
        auto text = statement.column_optional_text(index);
        return text ? std::move(*text) : std::nullopt;
    };
    row.provider_id = optional_text(parser::kProviderId);
    row.directory = optional_text(parser::kDirectory);
    row.version = optional_text(parser::kVersion);
    return true;
}

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const PricingMap& pricing) {
    const std::vector<fs::path> databases = paths::db_paths();
    auto per_database =
        common::read_each(databases, [&](const fs::path& path) { return load_entries_from_database(path, pricing); });

    // The first database that holds a call id wins.
    std::vector<LoadedEntry> entries = common::flatten_results(std::move(per_database));
    common::keep_first_by_key(entries, [](const LoadedEntry& e) { return std::string_view(*e.entry.message.id); });
    common::sort_by_time(entries);
    return entries;
}

std::string usage_query(const Layout& layout) {
    std::string query = "SELECT m.id, m.session_id, m.started_at, m.model_id, m.input_tokens, m.output_tokens, ";
    query += layout.cache_creation ? "m.cache_creation_input_tokens" : "0";
    query += ", ";
    query += layout.cache_read ? "m.cache_read_input_tokens" : "0";
    query += ", ";
    query += layout.computed_total ? "m.computed_total_tokens" : "m.input_tokens + m.output_tokens";
    query += ", ";
    query += layout.provider_id ? "m.provider_id" : "NULL";
    query += ", s.directory, ";
    query += layout.session_version ? "s.version" : "NULL";
    query += " FROM model_usage m LEFT JOIN session s ON s.id = m.session_id WHERE m.status = 'completed'";
    return query;
}

std::vector<LoadedEntry> load_entries_from_database(const fs::path& path, const PricingMap& pricing) {
    std::vector<LoadedEntry> entries;
    auto connection = sqlite::Connection::open_read_only(path, kConnection);
    if (!connection) return entries;

    const auto usage_columns = sqlite::table_columns(*connection, "model_usage");
    if (!usage_columns) return entries;
    const auto session_columns = sqlite::table_columns(*connection, "session");
    if (!session_columns) return entries;
    if (!has_all(kUsageRequired, *usage_columns) || !has_all(kSessionRequired, *session_columns)) return entries;

    const Layout layout{usage_columns->contains("cache_creation_input_tokens"),
                        usage_columns->contains("cache_read_input_tokens"),
                        usage_columns->contains("computed_total_tokens"), usage_columns->contains("provider_id"),
                        session_columns->contains("version")};

    auto statement = connection->prepare(usage_query(layout));
    if (!statement) return entries;
    ZCodeRow row;
    (void)statement->for_each_row([&] {
        if (!read_row(*statement, row)) return;
        if (auto entry = parser::row_to_entry(row, pricing)) entries.push_back(std::move(*entry));
    });
    return entries;
}

}  // namespace meterly_adapter_zcode::loader

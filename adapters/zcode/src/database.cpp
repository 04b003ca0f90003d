/*
 * Reads one ZCode SQLite database into usage entries. query_for inspects the model_usage and
 * session tables and gives up when a table or a required column is missing; otherwise it builds
 * the SELECT through usage_query. usage_query puts a constant wherever an optional column is
 * absent, so every layout yields the same twelve columns in the same places. read_row then fills a
 * ZCodeRow by position, and row_to_entry turns that row into an entry. A single ZCodeRow and one
 * EntryMemos serve every row of the database.
 */
#include "meterly_adapter_zcode/detail/database.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <span>

#include "meterly_adapter_common/database_rows.hpp"

namespace meterly_adapter_zcode::database {

namespace fs = std::filesystem;
namespace sqlite = meterly_adapter_common::sqlite;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;
using parser::ZCodeRow;
using sqlite::read_u64;

namespace {

// The agent may hold its database while it runs: wait for it, and never write.
constexpr sqlite::OpenOptions kConnection{std::chrono::milliseconds(5000), true};

// The columns the query reads without a fallback; status is needed by the WHERE clause, not by the
// row.
constexpr std::array<std::string_view, 7> kUsageRequired = {"id",     "session_id",   "started_at",   "model_id",
                                                            "status", "input_tokens", "output_tokens"};
// id is the join key and directory is selected as is, so a session table without either cannot be
// read.
constexpr std::array<std::string_view, 2> kSessionRequired = {"id", "directory"};

// Whether the table has every required column.
bool has_all(std::span<const std::string_view> required, const sqlite::ColumnSet& columns) {
    // An empty list counts as satisfied.
    return std::all_of(required.begin(), required.end(),
                       [&columns](std::string_view column) { return columns.contains(column); });
}

// The usage query for the tables' columns; none when a table or a required
// column is missing.
std::optional<std::string> query_for(sqlite::Connection& connection) {
    // table_columns gives none when the table cannot be inspected, for example when it is absent
    // or the file is not a database.
    const auto usage_columns = sqlite::table_columns(connection, "model_usage");
    if (!usage_columns) return std::nullopt;
    const auto session_columns = sqlite::table_columns(connection, "session");
    if (!session_columns) return std::nullopt;
    // Both tables are checked before any optional column is looked at, so a missing required
    // column rejects the whole database.
    if (!has_all(kUsageRequired, *usage_columns) || !has_all(kSessionRequired, *session_columns)) return std::nullopt;
    // One flag per optional column, in Layout's order: cache writes, cache reads, computed total,
    // provider, session version.
    return usage_query(Layout{usage_columns->contains("cache_creation_input_tokens"),
                              usage_columns->contains("cache_read_input_tokens"),
                              usage_columns->contains("computed_total_tokens"), usage_columns->contains("provider_id"),
                              session_columns->contains("version")});
}

}  // namespace

// The select list always has twelve columns in a fixed order, so read_row's column indices hold
// for every layout. Without computed_total_tokens the total is input plus output, which leaves no
// excess to treat as unitemised output. The LEFT JOIN keeps calls whose session row is missing,
// with NULL directory and version. Only calls whose status is 'completed' are returned.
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

// Returns false, and the row is skipped, when the id, session or model text cannot be read; the
// other fields never reject a row.
bool read_row(const sqlite::Statement& statement, ZCodeRow& row) {
    if (!statement.column_text_into(kId, row.id) || !statement.column_text_into(kSessionId, row.session_id) ||
        !statement.column_text_into(kModelId, row.model_id))
        return false;
    // An unreadable start time becomes 0, which row_to_entry rejects because it needs a positive
    // start.
    row.started_at = statement.column_i64(kStartedAt).value_or(0);
    row.input_tokens = read_u64(statement, kInputTokens);
    row.output_tokens = read_u64(statement, kOutputTokens);
    row.cache_creation_tokens = read_u64(statement, kCacheCreationTokens);
    row.cache_read_tokens = read_u64(statement, kCacheReadTokens);
    row.total_tokens = read_u64(statement, kTotalTokens);
    // A text that cannot be read counts as absent.
    (void)statement.column_optional_text_into(kProviderId, row.provider_id);
    (void)statement.column_optional_text_into(kDirectory, row.directory);
    (void)statement.column_optional_text_into(kVersion, row.version);
    // Every field of the reused row has been written by this point.
    return true;
}

// The row buffer and the memos live for the whole database, so their texts and candidate lists
// carry over from one row to the next. query_for decides whether any rows are read at all.
std::vector<LoadedEntry> load_entries_from_database(const fs::path& path, const PricingMap& pricing) {
    ZCodeRow row;
    meterly_adapter_common::EntryMemos memos;
    return sqlite::read_rows<LoadedEntry>(path, kConnection, query_for,
                                          [&](const sqlite::Statement& statement) -> std::optional<LoadedEntry> {
                                              if (!read_row(statement, row)) return std::nullopt;
                                              // A row that read but has no id, session, model,
                                              // start time or tokens yields no entry.
                                              return parser::row_to_entry(row, pricing, memos);
                                          });
}

}  // namespace meterly_adapter_zcode::database

/*
 * Builds the sessions query to fit the columns a database's "sessions" table actually has, reads
 * each result row into a GooseRow, and hands it to the parser to become a priced entry.
 * load_entries_from_db drives sqlite::read_rows with two callbacks: the connection callback probes
 * the schema and returns the query text, and the row callback reads every row with that same
 * schema. The schema, the JSON reader and the row are shared by reference across both callbacks
 * and all rows, so the schema must be set before the first row is read.
 */
#include "meterly_adapter_goose/detail/database.hpp"

#include "meterly_adapter_common/database_rows.hpp"
#include "meterly_adapter_common/json_text.hpp"

namespace meterly_adapter_goose::database {

namespace fs = std::filesystem;
namespace sqlite = meterly_adapter_common::sqlite;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;
using parser::GooseRow;
using sqlite::Statement;

// The select order must match the Column enum, and sessions_query edits this text by finding exact
// lines, so the line constants below must match it character for character; rows with a NULL or
// blank model configuration are dropped in SQL.
const std::string_view kSessionsQuery =
    "\n"
    "SELECT\n"
    "    id,\n"
    "    model_config_json,\n"
    "    provider_name,\n"
    "    created_at,\n"
    "    total_tokens,\n"
    "    input_tokens,\n"
    "    output_tokens,\n"
    "    accumulated_total_tokens,\n"
    "    accumulated_input_tokens,\n"
    "    accumulated_output_tokens\n"
    "FROM sessions\n"
    "WHERE model_config_json IS NOT NULL\n"
    "    AND TRIM(model_config_json) != ''\n";

namespace {

constexpr std::string_view kCreatedAtLine = "    created_at,";
// NULLIF turns an empty updated_at into NULL so COALESCE falls back to created_at, and the alias
// keeps the column at the kCreatedAt position.
constexpr std::string_view kUpdatedOrCreatedAtLine = "    COALESCE(NULLIF(updated_at, ''), created_at) AS created_at,";
constexpr std::string_view kLastBaseColumnLine = "    accumulated_output_tokens\n";
// Putting the cache columns after accumulated_output_tokens places them at indices
// kCacheReadTokens through kAccumulatedCacheWriteTokens.
constexpr std::string_view kWithCacheColumnLines =
    "    accumulated_output_tokens,\n"
    "    cache_read_tokens,\n"
    "    cache_write_tokens,\n"
    "    accumulated_cache_read_tokens,\n"
    "    accumulated_cache_write_tokens\n";

// The cache columns came with one schema version; a table without all four is
// read as before them.
bool has_cache_columns(sqlite::Connection& connection) {
    // Any one of the four missing sends the table down the base query, where the cache counts stay
    // 0 and remain inside the input.
    for (const std::string_view column : {"cache_read_tokens", "cache_write_tokens", "accumulated_cache_read_tokens",
                                          "accumulated_cache_write_tokens"}) {
        if (!sqlite::has_column(connection, "sessions", column)) return false;
    }
    return true;
}

std::uint64_t non_negative(std::int64_t value) { return value < 0 ? 0 : static_cast<std::uint64_t>(value); }

// The recorded count: the accumulated one when it is at least 1, else the plain one.
std::uint64_t count(const Statement& statement, int accumulated, int plain) {
    // A NULL or unreadable column counts as 0. Example: accumulated 0 with plain -4 gives 0;
    // accumulated 120 with plain 1 gives 120.
    const std::int64_t acc = statement.column_i64(accumulated).value_or(0);
    if (acc >= 1) return static_cast<std::uint64_t>(acc);
    return non_negative(statement.column_i64(plain).value_or(0));
}

}  // namespace

std::string sessions_query(SessionsSchema schema) {
    std::string query(kSessionsQuery);
    if (schema.updated_at) {
        // The search resumes past the inserted text, so the replacement line is never matched
        // again; the base query holds this line once.
        for (std::size_t at = query.find(kCreatedAtLine); at != std::string::npos;
             at = query.find(kCreatedAtLine, at + kUpdatedOrCreatedAtLine.size())) {
            query.replace(at, kCreatedAtLine.size(), kUpdatedOrCreatedAtLine);
        }
    }
    if (schema.cache_tokens) {
        // This relies on the final column line (no comma, with its newline) being present in the
        // base text.
        query.replace(query.find(kLastBaseColumnLine), kLastBaseColumnLine.size(), kWithCacheColumnLines);
    }
    return query;
}

bool read_row(const Statement& statement, const SessionsSchema& schema, GooseRow& row) {
    // The row object is reused from row to row, so every field below is reassigned on each call.
    if (!statement.column_text_into(kId, row.id) || !statement.column_text_into(kModelConfigJson, row.model_config))
        return false;
    auto provider_name = statement.column_text(kProviderName);
    row.provider_name = provider_name ? std::optional<std::string>(std::move(*provider_name)) : std::nullopt;
    // When the column cannot be read as text, its integer value is written out as decimal; a value
    // with no integer reading becomes "0", which parse_session_time rejects because a time must be
    // above 0.
    if (!statement.column_text_into(kCreatedAt, row.time))
        row.time = std::to_string(statement.column_i64(kCreatedAt).value_or(0));

    row.input = count(statement, kAccumulatedInputTokens, kInputTokens);
    row.output = count(statement, kAccumulatedOutputTokens, kOutputTokens);
    row.cache_read = schema.cache_tokens ? count(statement, kAccumulatedCacheReadTokens, kCacheReadTokens) : 0;
    row.cache_write = schema.cache_tokens ? count(statement, kAccumulatedCacheWriteTokens, kCacheWriteTokens) : 0;
    // Cleared first so a total from the previous row cannot carry over.
    row.total = std::nullopt;
    // Accumulated total if at least 1, else plain total if at least 1, else none, and row_to_entry
    // then uses the sum of the counts.
    if (const std::int64_t acc = statement.column_i64(kAccumulatedTotalTokens).value_or(0); acc >= 1) {
        row.total = static_cast<std::uint64_t>(acc);
    } else if (const std::int64_t plain = statement.column_i64(kTotalTokens).value_or(0); plain >= 1) {
        row.total = static_cast<std::uint64_t>(plain);
    }
    return true;
}

std::vector<LoadedEntry> load_entries_from_db(const fs::path& path, const PricingMap& pricing) {
    SessionsSchema schema;
    meterly_adapter_common::jsonl::JsonTextReader json;
    GooseRow row;
    return sqlite::read_rows<LoadedEntry>(
        path, sqlite::OpenOptions{},
        [&](sqlite::Connection& connection) {
            // Set once per database, before any row, because read_row needs it to know whether the
            // cache columns exist.
            schema = {
                .updated_at = sqlite::has_column(connection, "sessions", "updated_at"),
                .cache_tokens = has_cache_columns(connection),
            };
            return sessions_query(schema);
        },
        [&](const Statement& statement) -> std::optional<LoadedEntry> {
            // A NULL id or model configuration skips the row without stopping the read.
            if (!read_row(statement, schema, row)) return std::nullopt;
            return parser::row_to_entry(row, pricing, json);
        });
}

}  // namespace meterly_adapter_goose::database

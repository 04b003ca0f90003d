#pragma once
// The Goose sessions database: its "sessions" table holds the running token
// totals of one session a row. Later schema versions add "updated_at" and the
// cache columns; the query reads what the table has.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_adapter_common/sqlite.hpp"
#include "meterly_adapter_goose/parser.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_goose::database {

// The columns of the sessions query, in result order.
enum Column : int {
    kId,
    kModelConfigJson,
    kProviderName,
    kCreatedAt,
    kTotalTokens,
    kInputTokens,
    kOutputTokens,
    kAccumulatedTotalTokens,
    kAccumulatedInputTokens,
    kAccumulatedOutputTokens,
    // Only in the query of a table with the cache columns.
    kCacheReadTokens,
    kCacheWriteTokens,
    kAccumulatedCacheReadTokens,
    kAccumulatedCacheWriteTokens,
};

// The sessions query of a table without an "updated_at" column.
extern const std::string_view kSessionsQuery;

// The columns of a sessions table beyond those every readable one has.
struct SessionsSchema {
    bool updated_at = false;
    // "cache_read_tokens", "cache_write_tokens" and their accumulated forms (schema
    // version 14 on, where the input counts hold the cache reads and writes).
    bool cache_tokens = false;
};

// The sessions query. With "updated_at" the time column is the last update time
// where one is recorded, the creation time otherwise; with the cache columns
// they follow the base ones.
std::string sessions_query(SessionsSchema schema);

// Reads the current row of sessions_query(schema) into `row`; false when its id
// or model configuration is NULL. Each count is the accumulated one when it is
// at least 1, else the plain one (negatives 0); the cache counts are 0 without
// the cache columns.
bool read_row(const meterly_adapter_common::sqlite::Statement& statement, const SessionsSchema& schema,
              parser::GooseRow& row);

// One database's sessions in row order. Never fails: a database that cannot be
// opened or queried gives nothing, a failed step keeps the rows read before it.
std::vector<meterly_core::types::LoadedEntry> load_entries_from_db(const std::filesystem::path& path,
                                                                   const meterly_core::pricing::PricingMap& pricing);

}  // namespace meterly_adapter_goose::database

#pragma once
// The Goose sessions database: its "sessions" table holds the running token
// totals of one session a row. Later schema versions add "updated_at" and the
// cache columns; the query reads what the table has.

#include "meterly_adapter_common/sqlite.hpp"
#include "meterly_adapter_goose/parser.hpp"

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

// The columns of a sessions table beyond those every readable one has.
struct SessionsSchema {
    bool updated_at = false;
    // "cache_read_tokens", "cache_write_tokens" and their accumulated forms (schema
    // version 14 on, where the input counts hold the cache reads and writes).
    bool cache_tokens = false;
};

// Reads the current row of sessions_query(schema) into `row`; false when its id
// or model configuration is NULL. Each count is the accumulated one when it is
// at least 1, else the plain one (negatives 0); the cache counts are 0 without
// the cache columns.
bool read_row(const meterly_adapter_common::sqlite::Statement& statement, const SessionsSchema& schema,
              parser::GooseRow& row);

}  // namespace meterly_adapter_goose::database

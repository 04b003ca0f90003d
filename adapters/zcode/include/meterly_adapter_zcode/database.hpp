#pragma once
// The ZCode usage database: its "model_usage" table holds one row per model
// call, joined to the "session" table for the session's directory and version.
// Older databases lack some columns; the query reads 0 or NULL in their place.

#include "meterly_adapter_common/sqlite.hpp"
#include "meterly_adapter_zcode/parser.hpp"

namespace meterly_adapter_zcode::database {

// The columns of the usage query, in result order.
enum Column : int {
    kId,
    kSessionId,
    kStartedAt,
    kModelId,
    kInputTokens,
    kOutputTokens,
    kCacheCreationTokens,
    kCacheReadTokens,
    kTotalTokens,
    kProviderId,
    kDirectory,
    kVersion,
};

// Reads the current row of the usage query into `row` (its texts reuse their
// capacity from row to row); false when a required text column is NULL. Counts
// that are negative, NULL or text without leading digits read as 0.
bool read_row(const meterly_adapter_common::sqlite::Statement& statement, parser::ZCodeRow& row);

}  // namespace meterly_adapter_zcode::database

#pragma once
// The Hermes state database: its "sessions" table holds the running totals of
// one session a row.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "meterly_adapter_common/sqlite.hpp"
#include "meterly_adapter_hermes/parser.hpp"

namespace meterly_adapter_hermes::database {

// The columns of the sessions query, in result order.
enum Column : int {
    kId,
    kModel,
    kBillingProvider,
    kStartedAt,
    kMessageCount,
    kInputTokens,
    kOutputTokens,
    kCacheReadTokens,
    kCacheWriteTokens,
    kReasoningTokens,
    kEstimatedCostUsd,
    kActualCostUsd,
};

// The sessions query, run once per database.
extern const std::string_view kSessionsQuery;

// The session of the current row, or none for a row without an id, a model, a
// usable start time, or any tokens or recorded cost.
std::optional<parser::HermesEntry> read_session_row(const meterly_adapter_common::sqlite::Statement& statement);

// The sessions of one database in row order. Never fails: a database that cannot
// be opened or read gives nothing, a failed step keeps the rows read before it.
std::vector<parser::HermesEntry> load_state_db_entries(const std::filesystem::path& path);

}  // namespace meterly_adapter_hermes::database

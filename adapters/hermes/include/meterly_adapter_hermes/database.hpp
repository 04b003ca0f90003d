#pragma once
// The Hermes state database: its "sessions" table holds the running totals of
// one session a row.

#include <optional>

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

// The session of the current row, or none for a row without an id, a model, a
// usable start time, or any tokens or recorded cost.
std::optional<parser::HermesEntry> read_session_row(const meterly_adapter_common::sqlite::Statement& statement);

}  // namespace meterly_adapter_hermes::database

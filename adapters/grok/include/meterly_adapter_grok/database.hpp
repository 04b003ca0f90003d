#pragma once
// The usage database of the Grok command-line agent's SQLite-backed version,
// ~/.grok/grok.db: its table usage_events holds one row per model call, with
// the call's input and output tokens, the agent's own cost estimate in
// millionths of a US dollar (0 for models it cannot price) and an RFC 3339
// time. Each row with a token count above 0 and a readable time and session
// becomes one entry of the "grok" source.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_adapter_common/sqlite.hpp"
#include "meterly_adapter_grok/parser.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_grok::database {

using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

// The columns of the usage query, in result order.
enum Column : int {
    kId,
    kSessionId,
    kModel,
    kInputTokens,
    kOutputTokens,
    kTotalTokens,
    kCostMicros,
    kCreatedAt,
};

// The usage query, run once per load.
extern const std::string_view kUsageQuery;

struct GrokUsageRow {
    std::int64_t id = 0;
    std::string session_id;
    std::optional<std::string> model;
    std::uint64_t input_tokens = 0;  // counts: negatives and non-numbers read as 0
    std::uint64_t output_tokens = 0;
    std::uint64_t total_tokens = 0;  // only decides whether the row counts
    std::uint64_t cost_micros = 0;   // 10^-6 US dollars
    std::string created_at;
};

// The current row; false when its session or time is NULL.
bool read_row(const meterly_adapter_common::sqlite::Statement& statement, GrokUsageRow& row);

// The entry of one row, or none for a blank session, a time that is not strict
// RFC 3339, or no token count above 0. A row without a model is priced as the
// session logs price one: under "unknown".
std::optional<LoadedEntry> row_to_entry(const GrokUsageRow& row, parser::ModelCandidates& candidates,
                                        const PricingMap& pricing);

// Every entry of the database at `path` in table order. A database that cannot
// be opened or queried gives nothing; a failed step keeps the rows before it.
std::vector<LoadedEntry> load_database_entries(const std::filesystem::path& path, const PricingMap& pricing);

}  // namespace meterly_adapter_grok::database

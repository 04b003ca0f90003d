/*
 * Reads the sessions table of a Hermes state database into HermesEntry values. kSessionsQuery
 * selects the columns in the order of the Column enum and already drops rows with a null or blank
 * model. read_session_row turns the current result row into an entry, or skips it when it lacks an
 * id, a model, a usable start time, or any tokens or cost. load_state_db_entries runs the query
 * through the shared read_rows helper for one database file.
 */
#include "meterly_adapter_hermes/detail/database.hpp"

#include <algorithm>
#include <cmath>

#include "meterly_adapter_common/database_rows.hpp"
#include "meterly_adapter_hermes/detail/parser.hpp"
#include "meterly_core/date_utils.hpp"
#include "meterly_core/saturating.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_hermes::database {

namespace sqlite = meterly_adapter_common::sqlite;
using parser::HermesEntry;
using sqlite::read_f64;
using sqlite::read_u64;

// read_session_row reads columns by Column index, so this select list must stay in the enum's
// order. message_count and estimated_cost_usd are selected but not read here.
const std::string_view kSessionsQuery =
    "\n"
    "            SELECT\n"
    "                id,\n"
    "                model,\n"
    "                billing_provider,\n"
    "                started_at,\n"
    "                message_count,\n"
    "                input_tokens,\n"
    "                output_tokens,\n"
    "                cache_read_tokens,\n"
    "                cache_write_tokens,\n"
    "                reasoning_tokens,\n"
    "                estimated_cost_usd,\n"
    "                actual_cost_usd\n"
    "            FROM sessions\n"
    "            WHERE model IS NOT NULL\n"
    "                AND TRIM(model) != ''\n"
    "        ";

std::optional<HermesEntry> read_session_row(const sqlite::Statement& statement) {
    auto id = statement.column_text(kId);
    auto raw_model = statement.column_text(kModel);
    if (!id || !raw_model) return std::nullopt;
    // SQL TRIM removes only spaces, so the model is trimmed again here for other Unicode
    // whitespace.
    const std::string_view model = meterly_core::utils::trim_unicode_whitespace(*raw_model);
    if (id->empty() || model.empty()) return std::nullopt;

    const auto billing = statement.column_text(kBillingProvider);

    const auto started_at = read_f64(statement, kStartedAt);
    // A missing or non-finite start time drops the row.
    if (!started_at || !std::isfinite(*started_at)) return std::nullopt;
    const double started_ms = meterly_core::date_utils::seconds_or_millis_to_ms(*started_at);
    // The negated form also drops a NaN result, along with zero and negative times.
    if (!(started_ms > 0.0)) return std::nullopt;

    HermesEntry entry;
    entry.usage.input_tokens = read_u64(statement, kInputTokens);
    entry.usage.output_tokens = read_u64(statement, kOutputTokens);
    entry.usage.cache_read_input_tokens = read_u64(statement, kCacheReadTokens);
    entry.usage.cache_creation_input_tokens = read_u64(statement, kCacheWriteTokens);
    entry.reasoning_tokens = read_u64(statement, kReasoningTokens);
    // Only actual_cost_usd counts as a reported cost, and a negative value is clamped to 0.
    entry.reported_cost_usd = std::max(0.0, read_f64(statement, kActualCostUsd).value_or(0.0));

    const auto& usage = entry.usage;
    const bool has_tokens = usage.input_tokens > 0 || usage.output_tokens > 0 || usage.cache_read_input_tokens > 0 ||
                            usage.cache_creation_input_tokens > 0 || entry.reasoning_tokens > 0;
    // A row with no tokens and a zero cost is dropped; a cost alone is enough to keep it.
    if (!has_tokens && entry.reported_cost_usd == 0.0) return std::nullopt;

    // The conversion saturates, so an oversized start time clamps instead of overflowing.
    entry.timestamp_ms = meterly_core::saturating_f64_to_i64(started_ms);
    entry.provider =
        parser::normalize_provider(billing ? std::optional<std::string_view>(*billing) : std::nullopt, model);
    entry.model = std::string(model);
    entry.id = std::move(*id);
    return entry;
}

std::vector<HermesEntry> load_state_db_entries(const std::filesystem::path& path) {
    return sqlite::read_rows<HermesEntry>(path, kSessionsQuery, read_session_row);
}

}  // namespace meterly_adapter_hermes::database

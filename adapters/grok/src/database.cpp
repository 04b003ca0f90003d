#include "meterly_adapter_grok/database.hpp"

#include "meterly_adapter_common/database_rows.hpp"
#include "meterly_core/date_utils.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_grok::database {

namespace sqlite = meterly_adapter_common::sqlite;
using meterly_core::types::SharedText;
using meterly_core::utils::trim_unicode_whitespace;

namespace {

constexpr double kMicrosPerDollar = 1e6;

// The message id of a row is this prefix and the row's id. The events of the
// session logs are identified by the agent's "eventId", which is read trimmed
// and so never begins with white space; this prefix begins with a tab, so a
// row never takes the event id of a logged turn, even in a session that has
// both (the driver folds the session, this id and the model into the event id).
constexpr std::string_view kRowIdPrefix = "\tgrok.db:";

}  // namespace

const std::string_view kUsageQuery =
    "SELECT id, session_id, model, input_tokens, output_tokens, total_tokens, cost_micros, created_at "
    "FROM usage_events";

bool read_row(const sqlite::Statement& statement, GrokUsageRow& row) {
    if (!statement.column_text_into(kSessionId, row.session_id) ||
        !statement.column_text_into(kCreatedAt, row.created_at))
        return false;
    row.id = statement.column_i64(kId).value_or(0);
    auto model = statement.column_optional_text(kModel);
    row.model = model ? std::move(*model) : std::nullopt;
    row.input_tokens = sqlite::read_u64(statement, kInputTokens);
    row.output_tokens = sqlite::read_u64(statement, kOutputTokens);
    row.total_tokens = sqlite::read_u64(statement, kTotalTokens);
    row.cost_micros = sqlite::read_u64(statement, kCostMicros);
    return true;
}

std::optional<LoadedEntry> row_to_entry(const GrokUsageRow& row, parser::ModelCandidates& candidates,
                                        const PricingMap& pricing) {
    const std::string_view session = trim_unicode_whitespace(row.session_id);
    if (session.empty()) return std::nullopt;
    if ((row.input_tokens | row.output_tokens | row.total_tokens) == 0) return std::nullopt;
    const auto time = meterly_core::date_utils::parse_ts_timestamp(row.created_at);
    if (!time) return std::nullopt;
    std::string_view model = row.model ? trim_unicode_whitespace(*row.model) : std::string_view();
    if (model.empty()) model = "unknown";

    meterly_adapter_common::Call call;
    call.counts = {row.input_tokens, row.output_tokens, 0, 0, 0};
    call.model = std::string(model);
    call.id = std::string(kRowIdPrefix) + std::to_string(row.id);
    if (row.cost_micros > 0) call.reported_cost = static_cast<double>(row.cost_micros) / kMicrosPerDollar;
    call.session = SharedText(session);
    call.timestamp_ms = *time;
    call.pricing_time = *time;
    return meterly_adapter_common::build_entry(std::move(call), candidates.of(model), &pricing, parser::kPricingRule);
}

std::vector<LoadedEntry> load_database_entries(const std::filesystem::path& path, const PricingMap& pricing) {
    parser::ModelCandidates candidates(pricing);
    GrokUsageRow row;
    return sqlite::read_rows<LoadedEntry>(path, kUsageQuery, [&](const sqlite::Statement& statement) {
        return read_row(statement, row) ? row_to_entry(row, candidates, pricing) : std::nullopt;
    });
}

}  // namespace meterly_adapter_grok::database

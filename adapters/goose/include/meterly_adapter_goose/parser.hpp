#pragma once
// One row of the Goose "sessions" table: the running token totals of one
// session, read as one usage entry. A row without an id, a model configuration
// naming a model, a usable time or any tokens is skipped.

#include <optional>
#include <string>
#include <string_view>

#include "meterly_adapter_common/json_text.hpp"
#include "meterly_adapter_common/jsonl.hpp"
#include "meterly_adapter_common/sqlite.hpp"
#include "meterly_core/date_utils.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_goose::parser {

using meterly_adapter_common::jsonl::error_code;
using meterly_adapter_common::jsonl::Object;
using meterly_core::date_utils::TimestampMs;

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

// The model_config_json column; only "model_name" is read.
struct GooseModelConfig {
    std::optional<std::string> model_name;  // non-blank, trimmed
    static error_code read(Object& object, GooseModelConfig& out);
};

// The time of a session from its text (trimmed): an integer (seconds up to
// 10^12, milliseconds above; must come out above 0), RFC 3339 (0, 3, 6 or 9
// fraction digits, read to the millisecond), a date alone (midnight UTC), or
// "YYYY-MM-DD HH:MM:SS" / "YYYY-MM-DDTHH:MM:SS" (UTC).
std::optional<TimestampMs> parse_session_time(std::string_view text);

// The provider to price under: provider_name trimmed with "-" written "_", else
// one inferred from the model, else "goose".
std::string session_provider(std::optional<std::string_view> provider_name, std::string_view model);

// The session of the current row of sessions_query(schema) as an entry, or none.
// With the cache columns, cache reads and writes are taken out of the input (to
// no less than 0) and reported and priced as cache. `json` is reused from row to
// row.
std::optional<meterly_core::types::LoadedEntry> row_to_entry(const meterly_adapter_common::sqlite::Statement& statement,
                                                             const SessionsSchema& schema,
                                                             const meterly_core::pricing::PricingMap& pricing,
                                                             meterly_adapter_common::jsonl::JsonTextReader& json);

}  // namespace meterly_adapter_goose::parser

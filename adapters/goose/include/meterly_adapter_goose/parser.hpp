#pragma once
// One row of the Goose "sessions" table: the running token totals of one
// session, read as one usage entry. A row without an id, a model configuration
// naming a model, a usable time or any tokens is skipped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "meterly_adapter_common/json_text.hpp"
#include "meterly_adapter_common/jsonl.hpp"
#include "meterly_core/date_utils.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_goose::parser {

using meterly_adapter_common::jsonl::error_code;
using meterly_adapter_common::jsonl::Object;
using meterly_core::date_utils::TimestampMs;

// One session as its row records it.
struct GooseRow {
    std::string id;
    std::string model_config;  // the model configuration's JSON text
    std::optional<std::string> provider_name;
    std::string time;         // the time column's text; a column that is not text as its integer
    std::uint64_t input = 0;  // the cache reads and writes included where they are recorded
    std::uint64_t output = 0;
    std::uint64_t cache_read = 0;
    std::uint64_t cache_write = 0;
    std::optional<std::uint64_t> total;  // none unless at least 1
};

// The model_config_json column; only "model_name" is read.
struct GooseModelConfig {
    std::optional<std::string> model_name;  // non-blank, trimmed
    static error_code read(Object& object, GooseModelConfig& out);
};

// The session as an entry, or none. Cache reads and writes are taken out of the
// input (to no less than 0) and reported and priced as cache; a total above the
// counts is reasoning, priced as output. `json` is reused from row to row.
std::optional<meterly_core::types::LoadedEntry> row_to_entry(const GooseRow& row,
                                                             const meterly_core::pricing::PricingMap& pricing,
                                                             meterly_adapter_common::jsonl::JsonTextReader& json);

}  // namespace meterly_adapter_goose::parser

#pragma once
// One completed model call of the ZCode "model_usage" table as a usage entry.
// The agent counts cached tokens inside its input, so the input is split into
// fresh input, cache reads and cache writes before anything is priced; only
// calls attributable to Z.ai are priced.

#include <cstdint>
#include <optional>
#include <string>

#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_zcode::parser {

// One row of the usage query as read: texts as stored, counts with negatives as 0.
struct ZCodeRow {
    std::string id;
    std::string session_id;
    std::int64_t started_at = 0;  // milliseconds since the epoch
    std::string model_id;
    std::uint64_t input_tokens = 0;  // cached tokens included
    std::uint64_t output_tokens = 0;
    std::uint64_t cache_creation_tokens = 0;
    std::uint64_t cache_read_tokens = 0;
    std::uint64_t total_tokens = 0;
    std::optional<std::string> provider_id;
    std::optional<std::string> directory;
    std::optional<std::string> version;
};

// The entry of a row, or none for a row without an id, a session, a model, a
// positive start time or any tokens.
// `memos` carries candidate names and session texts over to the next rows.
std::optional<meterly_core::types::LoadedEntry> row_to_entry(const ZCodeRow& row,
                                                             const meterly_core::pricing::PricingMap& pricing,
                                                             meterly_adapter_common::EntryMemos& memos);
std::optional<meterly_core::types::LoadedEntry> row_to_entry(const ZCodeRow& row,
                                                             const meterly_core::pricing::PricingMap& pricing);

}  // namespace meterly_adapter_zcode::parser

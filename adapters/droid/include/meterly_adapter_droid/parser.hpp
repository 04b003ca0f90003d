#pragma once
// The Droid session settings file: one JSON object per session holding the
// session's running token totals ("tokenUsage"), its provider ("providerLock"),
// model ("model") and time ("providerLockTimestamp"). It is a plain JSON value:
// a key written twice keeps its last value. The session's transcript beside it
// is read only to find a model name when the settings give none.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "meterly_adapter_common/jsonl.hpp"
#include "meterly_adapter_common/pricing_candidates.hpp"
#include "meterly_core/date_utils.hpp"
#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_droid::parser {

using meterly_core::date_utils::TimestampMs;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;
using meterly_core::types::TokenUsage;

struct DroidEntry {
    std::optional<TimestampMs> lock_timestamp_ms;  // absent when the time is the file's
    TokenUsage usage;                              // output after the total adjustment
    std::string session_id;
    std::string model;
    std::string provider;
    TimestampMs timestamp_ms = 0;
    std::uint64_t thinking_tokens = 0;  // after the total adjustment

    bool operator==(const DroidEntry&) const = default;
};

// The entry of one settings file, with a parser kept across files; none when it
// holds no usage or (without a lock time) its modification time cannot be had.
// A file that vanished gives none; other read errors, invalid UTF-8 and invalid
// JSON are errors.
meterly_core::Result<std::optional<DroidEntry>> load_settings_file(const std::filesystem::path& path,
                                                                   meterly_adapter_common::jsonl::Parser& json);

// The session's entry: priced under the first of its model's names with a cost
// above 0, thinking billed as output. `memo` keeps the names of each provider and
// model across the sessions of one load.
LoadedEntry droid_entry_to_loaded(DroidEntry&& entry, const PricingMap& catalog,
                                  meterly_adapter_common::CandidateMemo& memo);

}  // namespace meterly_adapter_droid::parser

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
#include <string_view>
#include <vector>

#include "meterly_adapter_common/jsonl.hpp"
#include "meterly_core/date_utils.hpp"
#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_droid::parser {

using meterly_core::date_utils::TimestampMs;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;
using meterly_core::types::TokenUsage;

// The transcript lines searched for a model name.
inline constexpr std::size_t kTranscriptScanLines = 500;

struct DroidEntry {
    std::optional<TimestampMs> lock_timestamp_ms;  // absent when the time is the file's
    TokenUsage usage;                              // output after the total adjustment
    std::string timestamp;
    std::string session_id;
    std::string model;
    std::string provider;
    TimestampMs timestamp_ms = 0;
    std::uint64_t thinking_tokens = 0;  // after the total adjustment

    bool operator==(const DroidEntry&) const = default;
};

// The entry of one settings file; none when it holds no usage or (without a
// lock time) its modification time cannot be had. A file that vanished gives
// none; other read errors, invalid UTF-8 and invalid JSON are errors.
meterly_core::Result<std::optional<DroidEntry>> load_settings_file(const std::filesystem::path& path);
// The same with a parser kept across files.
meterly_core::Result<std::optional<DroidEntry>> load_settings_file(const std::filesystem::path& path,
                                                                   meterly_adapter_common::jsonl::Parser& json);

// Lower-case "-"-separated name without "custom:" and bracketed parts; may be empty.
std::string normalize_droid_model_name(std::string_view text);

// "anthropic", "openai", "google", "xai", or the lower-cased provider text with
// "-" as "_".
std::string canonical_provider(std::string_view provider_lock);

// "anthropic", "openai", "google", "xai" or "unknown", from the model's name.
std::string_view infer_droid_provider_from_model(std::string_view model);

// The model named in the first 500 lines of a transcript ("Model: ..."), normalized.
std::optional<std::string> model_from_transcript(std::string_view text);

// The model, then its provider-prefixed names.
std::vector<std::string> droid_model_candidates(const DroidEntry& entry);

// The first cost above 0 among the candidates; thinking is billed as output.
double calculate_droid_cost(const DroidEntry& entry, const PricingMap& catalog);

LoadedEntry droid_entry_to_loaded(DroidEntry&& entry, const PricingMap& catalog);

}  // namespace meterly_adapter_droid::parser

#pragma once
// The parser's steps from the texts of a session to its model and provider
// names, for their tests.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_adapter_droid/parser.hpp"

namespace meterly_adapter_droid::parser {

// The transcript lines searched for a model name.
inline constexpr std::size_t kTranscriptScanLines = 500;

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

}  // namespace meterly_adapter_droid::parser

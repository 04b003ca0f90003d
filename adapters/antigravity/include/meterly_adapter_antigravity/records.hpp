#pragma once
// The Antigravity messages the reader relies on, decoded from the blobs of a
// conversation database. Only the field numbers below are read; every other
// field is decoded (so that the whole blob is checked) and ignored.
//
// A row decoder returns its record or the first error met anywhere in the blob,
// nested messages included: one of the wire texts, or kMissingChatModel.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_adapter_antigravity/wire.hpp"
#include "meterly_core/date_utils.hpp"

namespace meterly_adapter_antigravity::parser {

using meterly_core::date_utils::TimestampMs;

inline constexpr std::string_view kMissingChatModel = "missing chat model field 1";

// The usage of one model call.
struct ModelUsage {
    std::optional<std::uint64_t> model_id;
    std::uint64_t input_tokens = 0;
    std::uint64_t output_tokens = 0;
    std::uint64_t cache_creation_tokens = 0;
    std::uint64_t cache_read_tokens = 0;
    std::optional<std::uint64_t> api_provider;
    std::optional<std::string_view> message_id;
    std::uint64_t thinking_tokens = 0;
    std::uint64_t response_tokens = 0;
    std::optional<std::string_view> response_id;
    std::optional<std::string_view> provider_id;

    // "response:<id>", "provider:<id>", "message:<id>", for the ids present, in
    // this order: the keys under which two records of one call meet.
    std::vector<std::string> identity_keys() const;
    // The same keys as on_key(kind, id) calls, the kind being "response:",
    // "provider:" or "message:".
    template <class OnKey>
    void for_each_identity_key(OnKey&& on_key) const {
        if (response_id) on_key("response:", *response_id);
        if (provider_id) on_key("provider:", *provider_id);
        if (message_id) on_key("message:", *message_id);
    }
};

// One "gen_metadata" row: a generator call.
struct GeneratorMetadata {
    std::optional<ModelUsage> usage;
    std::vector<ModelUsage> retry_usages;
    std::optional<TimestampMs> time;
    std::optional<std::string_view> model_text;
    std::optional<std::uint64_t> model_id;
};

// One "steps" row: a conversation step.
struct StepMetadata {
    std::optional<ModelUsage> usage;
    std::vector<ModelUsage> retry_usages;
    std::optional<std::string_view> model_text;
    std::optional<std::uint64_t> model_id;
    std::optional<std::uint64_t> api_provider;
    std::optional<TimestampMs> time;
};

// Seconds (1) and nanoseconds (2); absent when the seconds are missing or
// below 1. Milliseconds saturate at the largest TimestampMs.
Decoded<std::optional<TimestampMs>> parse_timestamp_message(std::string_view bytes);

Decoded<ModelUsage> parse_model_usage(std::string_view bytes);

// A retry's usage (field 2); absent without it.
Decoded<std::optional<ModelUsage>> parse_retry_info(std::string_view bytes);

// The row decoders. Text fields are views into the blob.
Decoded<GeneratorMetadata> parse_generator_metadata(std::string_view bytes);
Decoded<StepMetadata> parse_step_metadata(std::string_view bytes);
// The conversation time of a "trajectory_metadata_blob" row.
Decoded<std::optional<TimestampMs>> parse_trajectory_metadata(std::string_view bytes);

}  // namespace meterly_adapter_antigravity::parser

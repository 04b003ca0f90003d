/*
 * Decodes the protobuf records of a conversation database into timestamps, model usages, generator
 * rows and step rows. Each parser decodes its bytes into a Message and reads fields by number,
 * decoding nested messages in turn. A decode error in any field that is read, a retry's included,
 * fails the whole record. Absent fields give empty optionals or zero counts rather than errors;
 * the one exception is a generator's missing chat model.
 */
#include "meterly_adapter_antigravity/records.hpp"

#include <algorithm>
#include <limits>

namespace meterly_adapter_antigravity::parser {

namespace {

constexpr TimestampMs kMaxTime = std::numeric_limits<TimestampMs>::max();
constexpr std::uint64_t kMaxNanos = 999'999'999;

// A timestamp nested in an optional message field.
Decoded<std::optional<TimestampMs>> optional_timestamp(std::optional<std::string_view> bytes) {
    // An absent field means no time, not an error.
    if (!bytes) return std::optional<TimestampMs>{};
    return parse_timestamp_message(*bytes);
}

Decoded<std::optional<ModelUsage>> optional_usage(std::optional<std::string_view> bytes) {
    if (!bytes) return std::optional<ModelUsage>{};
    auto usage = parse_model_usage(*bytes);
    if (!usage) return std::unexpected(usage.error());
    return std::optional<ModelUsage>(std::move(*usage));
}

// A row's usage (the first bytes field `usage_number`) and its retries' usages
// (every bytes field `retries_number`, in order; retries without one are
// dropped), into row.usage and row.retry_usages.
template <class Row>
Decoded<void> read_usages(const Message& message, std::uint32_t usage_number, std::uint32_t retries_number, Row& row) {
    // A failing usage is reported before any retry is read.
    auto usage = optional_usage(message.first_bytes(usage_number));
    if (!usage) return std::unexpected(usage.error());
    // The usage is stored even when a later retry fails; both callers then discard the row.
    row.usage = std::move(*usage);
    Decoded<void> retries;
    message.for_each_bytes(retries_number, [&](std::string_view item) {
        if (!retries) return;  // the first error ends the list
        auto retry = parse_retry_info(item);
        if (!retry) {
            retries = std::unexpected(retry.error());
        } else if (*retry) {
            row.retry_usages.push_back(std::move(**retry));
        }
    });
    return retries;
}

// The second field is read only when the first is missing or is not usable text, that is, invalid
// UTF-8 or blank.
std::optional<std::string_view> text_or(const Message& message, std::uint32_t first, std::uint32_t second) {
    if (auto text = message.text(first)) return text;
    return message.text(second);
}

}  // namespace

// Each key is the kind followed directly by the id, with no separator, so kind "m" and id "42"
// give "m42".
std::vector<std::string> ModelUsage::identity_keys() const {
    std::vector<std::string> keys;
    keys.reserve(3);
    for_each_identity_key([&keys](std::string_view kind, std::string_view id) {
        std::string& key = keys.emplace_back();
        key.reserve(kind.size() + id.size());
        key.append(kind).append(id);
    });
    return keys;
}

Decoded<std::optional<TimestampMs>> parse_timestamp_message(std::string_view bytes) {
    Message message;
    if (const auto decoded = message.decode(bytes); !decoded) return std::unexpected(decoded.error());
    const auto seconds_field = message.varint(1);
    // Missing seconds and seconds below 1 mean no time; a seconds value of 2^63 or more turns
    // negative in the cast and also lands here.
    if (!seconds_field) return std::optional<TimestampMs>{};
    const auto seconds = static_cast<std::int64_t>(*seconds_field);
    if (seconds < 1) return std::optional<TimestampMs>{};
    // Nanoseconds are capped at 999,999,999 and cut to whole milliseconds, so 5 seconds with
    // 2,500,000 nanoseconds gives 5002.
    const auto millis = static_cast<TimestampMs>(std::min(message.varint(2).value_or(0), kMaxNanos) / 1'000'000);
    // Times too large for TimestampMs saturate at its maximum rather than overflow.
    if (seconds > (kMaxTime - millis) / 1000) return std::optional<TimestampMs>(kMaxTime);
    return std::optional<TimestampMs>(seconds * 1000 + millis);
}

Decoded<ModelUsage> parse_model_usage(std::string_view bytes) {
    Message message;
    if (const auto decoded = message.decode(bytes); !decoded) return std::unexpected(decoded.error());
    // Missing counts read as 0, while the model number and the provider read as absent when they
    // are missing or 0.
    const auto count = [&message](std::uint32_t number) { return message.varint(number).value_or(0); };
    ModelUsage usage;
    usage.model_id = message.nonzero_varint(1);
    usage.input_tokens = count(2);
    usage.output_tokens = count(3);
    usage.cache_creation_tokens = count(4);
    usage.cache_read_tokens = count(5);
    usage.api_provider = message.nonzero_varint(6);
    usage.message_id = message.text(7);
    usage.thinking_tokens = count(9);
    usage.response_tokens = count(10);
    usage.response_id = message.text(11);
    usage.provider_id = message.text(12);
    return usage;
}

Decoded<std::optional<ModelUsage>> parse_retry_info(std::string_view bytes) {
    Message message;
    if (const auto decoded = message.decode(bytes); !decoded) return std::unexpected(decoded.error());
    // A retry without a usage field gives nullopt, which read_usages drops.
    return optional_usage(message.first_bytes(2));
}

Decoded<GeneratorMetadata> parse_generator_metadata(std::string_view bytes) {
    Message row;
    if (const auto decoded = row.decode(bytes); !decoded) return std::unexpected(decoded.error());
    const auto chat_model_bytes = row.first_bytes(1);
    // A missing chat-model field is an error, unlike any other missing field.
    if (!chat_model_bytes) return std::unexpected(kMissingChatModel);
    Message chat_model;
    if (const auto decoded = chat_model.decode(*chat_model_bytes); !decoded) return std::unexpected(decoded.error());

    GeneratorMetadata generator;
    // Generator usages come from the chat-model message, not from the outer row.
    if (const auto usages = read_usages(chat_model, 4, 17, generator); !usages) {
        return std::unexpected(usages.error());
    }

    // Without a timing message the generator's time stays unset.
    if (const auto timing_bytes = chat_model.first_bytes(9)) {
        Message timing;
        if (const auto decoded = timing.decode(*timing_bytes); !decoded) return std::unexpected(decoded.error());
        const auto time = optional_timestamp(timing.first_bytes(4));
        if (!time) return std::unexpected(time.error());
        generator.time = *time;
    }

    generator.model_text = text_or(chat_model, 19, 21);
    generator.model_id = chat_model.nonzero_varint(3);
    return generator;
}

Decoded<StepMetadata> parse_step_metadata(std::string_view bytes) {
    Message row;
    if (const auto decoded = row.decode(bytes); !decoded) return std::unexpected(decoded.error());

    StepMetadata step;
    if (const auto usages = read_usages(row, 9, 28, step); !usages) return std::unexpected(usages.error());

    // Without a model message the step has no model text, number or provider, so RowModels falls
    // back to the generator default.
    if (const auto model_bytes = row.first_bytes(24)) {
        Message model;
        if (const auto decoded = model.decode(*model_bytes); !decoded) return std::unexpected(decoded.error());
        step.model_text = text_or(model, 12, 8);
        step.model_id = model.nonzero_varint(1);
        step.api_provider = model.nonzero_varint(7);
    }

    // Field 8 decides whenever it is there, even when it holds no time.
    auto time_bytes = row.first_bytes(8);
    if (!time_bytes) time_bytes = row.first_bytes(1);
    const auto time = optional_timestamp(time_bytes);
    if (!time) return std::unexpected(time.error());
    step.time = *time;
    return step;
}

Decoded<std::optional<TimestampMs>> parse_trajectory_metadata(std::string_view bytes) {
    Message message;
    if (const auto decoded = message.decode(bytes); !decoded) return std::unexpected(decoded.error());
    return optional_timestamp(message.first_bytes(2));
}

}  // namespace meterly_adapter_antigravity::parser

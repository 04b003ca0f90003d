#include "meterly_adapter_antigravity/records.hpp"

#include <algorithm>
#include <limits>

namespace meterly_adapter_antigravity::parser {

namespace {

constexpr TimestampMs kMaxTime = std::numeric_limits<TimestampMs>::max();
constexpr std::uint64_t kMaxNanos = 999'999'999;

std::uint64_t count(const ProtoFields& fields, std::uint32_t number) {
    return field_varint(fields, number).value_or(0);
}

// A timestamp nested in an optional message field.
Decoded<std::optional<TimestampMs>> optional_timestamp(std::optional<std::string_view> bytes) {
    if (!bytes) return std::optional<TimestampMs>{};
    return parse_timestamp_message(*bytes);
}

// Each retry's usage, in order; retries without one are dropped.
Decoded<std::vector<ModelUsage>> parse_retries(const ProtoFields& fields, std::uint32_t number) {
    std::vector<ModelUsage> usages;
    for (const std::string_view item : field_bytes_all(fields, number)) {
        auto usage = parse_retry_info(item);
        if (!usage) return std::unexpected(usage.error());
        if (*usage) usages.push_back(std::move(**usage));
    }
    return usages;
}

Decoded<std::optional<ModelUsage>> optional_usage(std::optional<std::string_view> bytes) {
    if (!bytes) return std::optional<ModelUsage>{};
    auto usage = parse_model_usage(*bytes);
    if (!usage) return std::unexpected(usage.error());
    return std::optional<ModelUsage>(std::move(*usage));
}

// A row's usage (the first bytes field `usage_number`) and its retries' usages
// (every bytes field `retries_number`), into row.usage and row.retry_usages.
template <class Row>
Decoded<void> read_usages(const ProtoFields& fields, std::uint32_t usage_number, std::uint32_t retries_number,
                          Row& row) {
    auto usage = optional_usage(field_bytes_first(fields, usage_number));
    if (!usage) return std::unexpected(usage.error());
    auto retries = parse_retries(fields, retries_number);
    if (!retries) return std::unexpected(retries.error());
    row.usage = std::move(*usage);
    row.retry_usages = std::move(*retries);
    return {};
}

std::optional<std::string_view> text_or(const ProtoFields& fields, std::uint32_t first, std::uint32_t second) {
    if (auto text = field_text(fields, first)) return text;
    return field_text(fields, second);
}

}  // namespace

std::vector<std::string> ModelUsage::identity_keys() const {
    std::vector<std::string> keys;
    keys.reserve(3);
    // One allocation per key: its kind and id written straight into it.
    const auto add = [&keys](std::string_view kind, std::optional<std::string_view> id) {
        if (!id) return;
        std::string& key = keys.emplace_back();
        key.reserve(kind.size() + id->size());
        key.append(kind).append(*id);
    };
    add("response:", response_id);
    add("provider:", provider_id);
    add("message:", message_id);
    return keys;
}

Decoded<std::optional<TimestampMs>> parse_timestamp_message(std::string_view bytes) {
    const auto fields = decode_fields(bytes);
    if (!fields) return std::unexpected(fields.error());
    const auto seconds_field = field_varint(*fields, 1);
    if (!seconds_field) return std::optional<TimestampMs>{};
    const auto seconds = static_cast<std::int64_t>(*seconds_field);
    if (seconds < 1) return std::optional<TimestampMs>{};
    const auto millis = static_cast<TimestampMs>(std::min(count(*fields, 2), kMaxNanos) / 1'000'000);
    if (seconds > (kMaxTime - millis) / 1000) return std::optional<TimestampMs>(kMaxTime);
    return std::optional<TimestampMs>(seconds * 1000 + millis);
}

Decoded<ModelUsage> parse_model_usage(std::string_view bytes) {
    const auto fields = decode_fields(bytes);
    if (!fields) return std::unexpected(fields.error());
    ModelUsage usage;
    usage.model_id = field_nonzero_varint(*fields, 1);
    usage.input_tokens = count(*fields, 2);
    usage.output_tokens = count(*fields, 3);
    usage.cache_creation_tokens = count(*fields, 4);
    usage.cache_read_tokens = count(*fields, 5);
    usage.api_provider = field_nonzero_varint(*fields, 6);
    usage.message_id = field_text(*fields, 7);
    usage.thinking_tokens = count(*fields, 9);
    usage.response_tokens = count(*fields, 10);
    usage.response_id = field_text(*fields, 11);
    usage.provider_id = field_text(*fields, 12);
    return usage;
}

Decoded<std::optional<ModelUsage>> parse_retry_info(std::string_view bytes) {
    const auto fields = decode_fields(bytes);
    if (!fields) return std::unexpected(fields.error());
    return optional_usage(field_bytes_first(*fields, 2));
}

Decoded<GeneratorMetadata> parse_generator_metadata(std::string_view bytes) {
    const auto row = decode_fields(bytes);
    if (!row) return std::unexpected(row.error());
    const auto chat_model_bytes = field_bytes_first(*row, 1);
    if (!chat_model_bytes) return std::unexpected(kMissingChatModel);
    const auto chat_model = decode_fields(*chat_model_bytes);
    if (!chat_model) return std::unexpected(chat_model.error());

    GeneratorMetadata generator;
    if (const auto usages = read_usages(*chat_model, 4, 17, generator); !usages) {
        return std::unexpected(usages.error());
    }

    if (const auto timing_bytes = field_bytes_first(*chat_model, 9)) {
        const auto timing = decode_fields(*timing_bytes);
        if (!timing) return std::unexpected(timing.error());
        const auto time = optional_timestamp(field_bytes_first(*timing, 4));
        if (!time) return std::unexpected(time.error());
        generator.time = *time;
    }

    generator.model_text = text_or(*chat_model, 19, 21);
    generator.model_id = field_nonzero_varint(*chat_model, 3);
    return generator;
}

Decoded<StepMetadata> parse_step_metadata(std::string_view bytes) {
    const auto row = decode_fields(bytes);
    if (!row) return std::unexpected(row.error());

    StepMetadata step;
    if (const auto usages = read_usages(*row, 9, 28, step); !usages) return std::unexpected(usages.error());

    if (const auto model_bytes = field_bytes_first(*row, 24)) {
        const auto model = decode_fields(*model_bytes);
        if (!model) return std::unexpected(model.error());
        step.model_text = text_or(*model, 12, 8);
        step.model_id = field_nonzero_varint(*model, 1);
        step.api_provider = field_nonzero_varint(*model, 7);
    }

    // Field 8 decides whenever it is there, even when it holds no time.
    auto time_bytes = field_bytes_first(*row, 8);
    if (!time_bytes) time_bytes = field_bytes_first(*row, 1);
    const auto time = optional_timestamp(time_bytes);
    if (!time) return std::unexpected(time.error());
    step.time = *time;
    return step;
}

Decoded<std::optional<TimestampMs>> parse_trajectory_metadata(std::string_view bytes) {
    const auto fields = decode_fields(bytes);
    if (!fields) return std::unexpected(fields.error());
    return optional_timestamp(field_bytes_first(*fields, 2));
}

}  // namespace meterly_adapter_antigravity::parser

/*
 * Builds one colon-separated text from an entry's session, time text, model and five token counts.
 * The string is first reserved to an upper bound on its length, and the counts are written as
 * plain decimals with to_chars. Doubles are written in fixed notation through a buffer large
 * enough for any finite value.
 */
#include "meterly_adapter_common/usage_identity.hpp"

#include <charconv>
#include <cstdint>

namespace meterly_adapter_common {

namespace {

void append_count(std::string& out, std::uint64_t value) {
    char digits[20];
    // Twenty digits hold the largest 64-bit count, 18446744073709551615, so to_chars always has
    // room.
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

}  // namespace

void append_shortest_decimal(std::string& out, double value) {
    // Fixed notation without a precision is the shortest round-trip text; the
    // largest doubles need 309 digits before the point.
    char digits[400];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed).ptr;
    out.append(digits, end);
}

std::string shortest_decimal(double value) {
    std::string out;
    append_shortest_decimal(out, value);
    return out;
}

std::size_t usage_identity_size(const meterly_core::types::LoadedEntry& entry, std::string_view time_text) {
    constexpr std::size_t kCounts = 5;
    constexpr std::size_t kCountDigits = 20;  // the longest 64-bit count
    // The 2 covers the colons after the session and the time. Each count adds one colon and at
    // most twenty digits, and a missing model adds nothing.
    return entry.session.view().size() + time_text.size() + (entry.model ? entry.model->size() : 0) + 2 +
           kCounts * (1 + kCountDigits);
}

void append_usage_identity(std::string& out, const meterly_core::types::LoadedEntry& entry,
                           std::string_view time_text) {
    out.reserve(out.size() + usage_identity_size(entry, time_text));
    const auto& usage = entry.usage;
    out.append(entry.session.view()).append(1, ':');
    out.append(time_text).append(1, ':');
    // An entry without a model leaves an empty field between two colons, so the number of fields
    // does not change.
    if (entry.model) out.append(*entry.model);
    for (const std::uint64_t count : {usage.input_tokens, usage.output_tokens, usage.cache_creation_input_tokens,
                                      usage.cache_read_input_tokens, entry.reasoning_tokens}) {
        out.append(1, ':');
        append_count(out, count);
    }
}

}  // namespace meterly_adapter_common

// Every Antigravity blob decoder on arbitrary bytes: no crash, no read outside
// the input, every payload a view inside it, and the one-pass message lookups
// equal to those on the list of fields.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "meterly_adapter_antigravity/model_names.hpp"
#include "meterly_adapter_antigravity/records.hpp"
#include "meterly_adapter_antigravity/wire.hpp"

namespace {

using namespace meterly_adapter_antigravity::parser;

// An empty view at whole's end still counts as inside.
bool inside(std::string_view part, std::string_view whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

// Decodes `bytes` and, a few levels down, every bytes payload as a message.
unsigned walk(std::string_view bytes, std::string_view whole, int depth) {
    // A failed decode just returns 0, so a malformed nested payload ends the descent there instead
    // of counting as a failure.
    const auto fields = decode_fields(bytes);
    if (!fields) return 0;
    unsigned sum = 0;
    for (const ProtoField& field : *fields) {
        // The decoder must never yield field number 0.
        if (field.number == 0) std::abort();
        if (field.kind != WireKind::bytes) continue;
        // Payloads are checked against the original input, not just the slice being decoded, so a
        // nested view that strays outside the buffer aborts.
        if (!inside(field.bytes, whole)) std::abort();
        // Reading every byte lets a sanitizer catch a payload view reaching past the input.
        for (const char c : field.bytes) sum += static_cast<unsigned char>(c);  // touch every byte
        // The caller passes depth 3, so at most four levels of decoding run.
        if (depth > 0) sum += walk(field.bytes, whole, depth - 1);
    }
    return sum;
}

// The one-pass Message answers every lookup as the list of fields does.
void check_message(std::string_view bytes) {
    const auto fields = decode_fields(bytes);
    Message message;
    const auto decoded = message.decode(bytes);
    // Both decoders must agree on whether the bytes decode at all.
    if (fields.has_value() != decoded.has_value()) std::abort();
    if (!fields) return;
    // Every number from 1 up to, but not including, kMaxNumber is compared through all five
    // lookups.
    for (std::uint32_t number = 1; number < Message::kMaxNumber; ++number) {
        if (message.varint(number) != field_varint(*fields, number)) std::abort();
        if (message.nonzero_varint(number) != field_nonzero_varint(*fields, number)) std::abort();
        if (message.first_bytes(number) != field_bytes_first(*fields, number)) std::abort();
        if (message.text(number) != field_text(*fields, number)) std::abort();
        // for_each_bytes must visit the payloads in the same order as field_bytes_all lists them.
        std::vector<std::string_view> all;
        message.for_each_bytes(number, [&all](std::string_view payload) { all.push_back(payload); });
        if (all != field_bytes_all(*fields, number)) std::abort();
    }
}

void check_usage(const ModelUsage& usage, std::string_view whole) {
    // Each id that is present must be a view into the fuzzed input.
    for (const auto& id : {usage.message_id, usage.response_id, usage.provider_id}) {
        if (id && !inside(*id, whole)) std::abort();
    }
    (void)usage.identity_keys();
    if (usage.model_id) (void)normalize_antigravity_model(model_name_from_id(*usage.model_id));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view whole(reinterpret_cast<const char*>(data), size);
    // The volatile store keeps the walk's sum, and so the walk itself, from being optimized away.
    volatile unsigned sink = walk(whole, whole, 3);
    (void)sink;
    check_message(whole);

    // Generator and step metadata are parsed independently from the same bytes, and each retry
    // usage gets the same checks as the main one.
    if (const auto generator = parse_generator_metadata(whole)) {
        if (generator->usage) check_usage(*generator->usage, whole);
        for (const ModelUsage& retry : generator->retry_usages) check_usage(retry, whole);
        if (generator->model_text) (void)normalize_antigravity_model(*generator->model_text);
    }
    if (const auto step = parse_step_metadata(whole)) {
        if (step->usage) check_usage(*step->usage, whole);
        for (const ModelUsage& retry : step->retry_usages) check_usage(retry, whole);
        if (step->model_text) (void)normalize_antigravity_model(*step->model_text);
    }
    (void)parse_trajectory_metadata(whole);
    (void)normalize_antigravity_model(whole);
    return 0;
}

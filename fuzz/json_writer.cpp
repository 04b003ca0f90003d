// The output writer's JSON strings (src/event_writer.hpp) and utf8_lossy
// (adapters/common) on arbitrary bytes. The lossy text is valid UTF-8, equals
// the input exactly when the input is valid UTF-8, and, written with
// append_json_string, parses back (simdjson) to itself; so does a whole event
// line holding it in every text field, with its counts. Every implementation of
// find_json_escape agrees with the plain one. The first eight bytes, as an
// instant, give the same event time through both of its formatters.

#include <simdjson.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "event_writer.hpp"
#include "meterly_adapter_common/utf8_lossy.hpp"

namespace {

// An event line with `text` in every text field parses back to its fields.
void check_event(simdjson::dom::parser& parser, std::string_view text, const std::uint64_t (&counts)[5]) {
    vela::EventFields event;
    event.at = event.id = event.session = event.tool = text;
    event.model = text;
    event.pricing = vela::EventFields::Pricing{static_cast<std::int64_t>(counts[0]), text};
    event.cache_read = counts[0];
    event.cache_write = counts[1];
    event.input = counts[2];
    event.output = counts[3];
    event.reasoning = counts[4];
    event.snapshot = (counts[4] & 1) != 0;
    std::string line;
    vela::serialize_event(event, line);

    simdjson::dom::object object;
    if (parser.parse(line).get(object) != simdjson::SUCCESS) std::abort();
    const auto text_is = [&](simdjson::simdjson_result<simdjson::dom::element> field) {
        std::string_view value;
        return field.get(value) == simdjson::SUCCESS && value == text;
    };
    const auto count_is = [&](const char* key, std::uint64_t expected) {
        std::uint64_t value = 0;
        return object[key].get(value) == simdjson::SUCCESS && value == expected;
    };
    std::int64_t cost = 0;
    bool snapshot = false;
    if (!text_is(object["at"]) || !text_is(object["id"]) || !text_is(object["model"]) || !text_is(object["session"]) ||
        !text_is(object["tool"]) || !text_is(object["pricing"]["version"]) || !count_is("cacheRead", counts[0]) ||
        !count_is("cacheWrite", counts[1]) || !count_is("input", counts[2]) || !count_is("output", counts[3]) ||
        !count_is("reasoning", counts[4]) || object["pricing"]["costMicros"].get(cost) != simdjson::SUCCESS ||
        cost != static_cast<std::int64_t>(counts[0]) ||
        (object["snapshot"].get(snapshot) == simdjson::SUCCESS) != event.snapshot) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static simdjson::dom::parser parser;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    using meterly_core::simd::Isa;
    const std::size_t first = vela::detail::find_json_escape(bytes, Isa::portable);
    for (const Isa isa : {Isa::sse2, Isa::avx2}) {
        if (meterly_core::simd::available(isa) && vela::detail::find_json_escape(bytes, isa) != first) {
            std::abort();
        }
    }
    if (vela::find_json_escape(bytes) != first) std::abort();

    const std::string text = meterly_adapter_common::utf8_lossy(bytes);
    if (!simdjson::validate_utf8(text.data(), text.size())) std::abort();
    if ((text == bytes) != simdjson::validate_utf8(bytes.data(), bytes.size())) std::abort();
    std::string appended = "x";
    meterly_adapter_common::append_utf8_lossy(appended, bytes);
    if (std::string_view(appended).substr(1) != text) std::abort();

    std::string json;
    vela::append_json_string(json, text);
    simdjson::dom::element root;
    if (parser.parse(json).get(root) != simdjson::SUCCESS) std::abort();
    std::string_view parsed;
    if (root.get(parsed) != simdjson::SUCCESS || parsed != text) std::abort();

    std::uint64_t counts[5] = {};
    std::memcpy(counts, data, std::min(size, sizeof counts));
    if (size >= 8) {
        const auto ms = static_cast<std::int64_t>(counts[0]);
        if (vela::EventTime(ms).view() != vela::format_event_time(ms)) std::abort();
    }
    check_event(parser, text, counts);
    return 0;
}

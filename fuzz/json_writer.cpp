// The output writer's JSON strings (src/event_writer.hpp) and utf8_lossy
// (adapters/common) on arbitrary bytes. The lossy text is valid UTF-8, equals
// the input exactly when the input is valid UTF-8, and, written with
// append_json_string, parses back (simdjson) to itself. Every implementation of
// find_json_escape agrees with the plain one. The first eight bytes, as an
// instant, give the same event time through both of its formatters.

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "event_writer.hpp"
#include "meterly_adapter_common/utf8_lossy.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static simdjson::dom::parser parser;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    using vela::detail::EscapeFind;
    const std::size_t first = vela::detail::find_json_escape(bytes, EscapeFind::portable);
    for (const EscapeFind find : {EscapeFind::sse2, EscapeFind::avx2}) {
        if (vela::detail::escape_find_available(find) && vela::detail::find_json_escape(bytes, find) != first) {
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

    if (size >= 8) {
        std::int64_t ms = 0;
        std::memcpy(&ms, data, sizeof ms);
        if (vela::EventTime(ms).view() != vela::format_event_time(ms)) std::abort();
    }
    return 0;
}

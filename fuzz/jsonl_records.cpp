// The record readers of adapters/common over a fuzzed JSON-lines file:
// jsonl::read_records with a record that takes every field through one of the
// lenient readers (chosen by the key), and JsonTextReader on each line. A line
// is read exactly when the plain reference check (every string unescaped by the
// parser) finds it a well-formed object, and the fast document check agrees
// with that reference on every line. The escape scans (json_escapes.hpp) agree
// with their plain form on the whole input.

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "fuzz_file.hpp"
#include "jsonl_reference.hpp"
#include "meterly_adapter_common/json_escapes.hpp"
#include "meterly_adapter_common/json_text.hpp"
#include "meterly_adapter_common/jsonl.hpp"
#include "meterly_adapter_common/jsonl_reader.hpp"

namespace {

namespace jsonl = meterly_adapter_common::jsonl;
using jsonl::error_code;

// Reads every field, each through the reader its key's length picks.
struct Walk {
    static error_code read(jsonl::Object& object, Walk& out) {
        return jsonl::for_each_field(object, [&](std::string_view key, jsonl::Value value) -> error_code {
            ++out.fields;
            switch (key.size() % 11) {
                case 0:
                    return touch(jsonl::lenient_u64(value));
                case 1:
                    return touch(jsonl::lenient_i64(value));
                case 2:
                    return touch(jsonl::lenient_f64(value));
                case 3:
                    return touch(jsonl::non_empty_string(value));
                case 4:
                    return touch(jsonl::lenient_string(value));
                case 5:
                    return touch(jsonl::lenient_object<Walk>(value));
                case 6:
                    return touch(jsonl::lenient_vec<Walk>(value));
                case 7:
                    return touch(jsonl::lenient_array<std::string>(value));
                case 8:
                    return touch(jsonl::lenient_vec<std::uint64_t>(value));
                case 9:
                    return touch(jsonl::lenient_vec<std::int64_t>(value));
                default:
                    return touch(jsonl::lenient_vec<double>(value));
            }
        });
    }

    template <class T>
    static error_code touch(const jsonl::Read<T>& read) {
        return read ? simdjson::SUCCESS : read.error();
    }

    std::size_t fields = 0;
};

bool object_root(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    return first != std::string_view::npos && line[first] == '{';
}

void check_escape_scans(std::string_view text) {
    using meterly_core::simd::Isa;
    const bool plain = jsonl::detail::escapes_are_valid(text, Isa::portable);
    for (const Isa scan : {Isa::sse2, Isa::avx2}) {
        if (meterly_core::simd::available(scan) && jsonl::detail::escapes_are_valid(text, scan) != plain) {
            std::abort();
        }
    }
    if (jsonl::escapes_are_valid(text) != plain) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vela_fuzz::FuzzFile file("session.jsonl");
    static jsonl::Parser parser;
    static simdjson::ondemand::parser reference_parser;
    static jsonl::JsonTextReader text_reader;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_escape_scans(text);

    std::set<std::size_t> read;
    const auto result = jsonl::read_records<Walk>(file.write(data, size), nullptr, parser,
                                                  [&](Walk&&, std::size_t index) { read.insert(index); });
    if (!result) std::abort();

    std::size_t index = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\n') continue;
        const std::string_view line = text.substr(start, i - start);
        start = i + 1;
        const std::size_t line_index = index++;
        if (line.empty()) continue;
        check_escape_scans(line);
        const auto verdicts = jsonl_reference::verdicts(reference_parser, line);
        if (verdicts.checked != verdicts.reference) std::abort();
        const bool expected = verdicts.reference && object_root(line);
        if (read.contains(line_index) != expected) std::abort();
        if (text_reader.read<Walk>(line).has_value() != expected) std::abort();
    }
    return 0;
}

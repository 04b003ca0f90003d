// The Grok session reader over a fuzzed session directory. The input is cut at
// its first form feed (0x0C, which no JSON text holds outside a string, where it
// must be escaped): summary.json before it, updates.jsonl after it. Without a
// form feed the whole input is updates.jsonl and the session has no summary.
// The entries then go through the driver (event_output.hpp).

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "event_output.hpp"
#include "fuzz_file.hpp"
#include "loaded_entries.hpp"
#include "meterly_adapter_grok/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_grok;
    static vela_fuzz::FuzzFile updates("sessions/s-fuzz/updates.jsonl");
    static vela_fuzz::FuzzFile summary("sessions/s-fuzz/summary.json");

    paths::GrokSessionFiles files;
    const auto* cut = size > 0 ? static_cast<const std::uint8_t*>(std::memchr(data, '\f', size)) : nullptr;
    if (cut != nullptr) {
        files.summary = summary.write(data, static_cast<std::size_t>(cut - data));
        const std::size_t rest = size - static_cast<std::size_t>(cut - data) - 1;
        files.updates = updates.write(cut + 1, rest);
    } else {
        files.updates = updates.write(data, size);
    }

    auto entries = parser::parse_session_files(files, vela_fuzz::embedded_catalog());
    if (!entries) return 0;
    vela_fuzz::check_output("grok", std::move(*entries));
    return 0;
}

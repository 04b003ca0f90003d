// The Gemini CLI reader of a whole-session .json file (LogReader::parse_json_file, one reader
// kept across files) over a fuzzed file, each event priced as the loader does.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "fuzz_file.hpp"
#include "loaded_entries.hpp"
#include "meterly_adapter_gemini/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_gemini::parser;
    static vela_fuzz::FuzzFile file("3f9a2c/chats/session-fuzz.json");
    static LogReader reader;

    auto events = reader.parse_json_file(file.write(data, size));
    if (!events) return 0;
    for (auto& event : *events) {
        vela_fuzz::check_entry(event_to_loaded(std::move(event), CostMode::auto_, vela_fuzz::embedded_catalog()));
    }
    return 0;
}

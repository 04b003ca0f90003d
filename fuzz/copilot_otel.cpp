// The Copilot CLI telemetry-export reader (FileReader::parse_otel_file, one
// reader kept across files) over a fuzzed otel/*.jsonl, each kept candidate
// priced as the loader does.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "fuzz_file.hpp"
#include "loaded_entries.hpp"
#include "meterly_adapter_copilot/loader.hpp"
#include "meterly_adapter_copilot/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_copilot;
    static vela_fuzz::FuzzFile file("otel/copilot-otel-fuzz.jsonl");
    static parser::FileReader reader;

    auto entries = reader.parse_otel_file(file.write(data, size));
    if (!entries) return 0;
    for (auto& entry : *entries) {
        vela_fuzz::check_entry(
            loader::usage_entry_to_loaded(std::move(entry), loader::CostMode::auto_, vela_fuzz::embedded_catalog()));
    }
    return 0;
}

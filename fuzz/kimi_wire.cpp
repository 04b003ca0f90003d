// The Kimi wire-log reader (the loader's WireFileReader, kept across files)
// over a fuzzed <root>/sessions/<workspace>/<session>/wire.jsonl, each entry
// priced as the loader does. The root has no config.json.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "fuzz_file.hpp"
#include "loaded_entries.hpp"
#include "meterly_adapter_kimi/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_kimi;
    static vela_fuzz::FuzzFile file("sessions/ws/sess/wire.jsonl");
    static parser::WireFileReader reader;

    auto entries = reader.read(paths::WireFile{file.write(data, size), false});
    if (!entries) return 0;
    for (auto& entry : *entries) {
        vela_fuzz::check_entry(
            parser::kimi_entry_to_loaded(std::move(entry), parser::CostMode::auto_, vela_fuzz::embedded_catalog()));
    }
    return 0;
}

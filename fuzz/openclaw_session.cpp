// The OpenClaw session-file reader over a fuzzed agents/main/sessions/<id>.jsonl,
// and the content identity the loader keys each entry by.

#include <cstddef>
#include <cstdint>

#include "fuzz_file.hpp"
#include "loaded_entries.hpp"
#include "meterly_adapter_openclaw/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_openclaw::parser;
    static vela_fuzz::FuzzFile file("agents/main/sessions/fuzz.jsonl");

    const auto entries = parse_session_file(file.write(data, size), CostMode::auto_, vela_fuzz::embedded_catalog());
    if (!entries) return 0;
    for (const auto& entry : *entries) {
        vela_fuzz::check_entry(entry);
        (void)migration_id(entry);
    }
    return 0;
}

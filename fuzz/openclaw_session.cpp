// The OpenClaw session-file reader over a fuzzed agents/main/sessions/<id>.jsonl,
// the content identity the loader keys each entry by, and the driver's output of
// the entries (event_output.hpp).

#include <cstddef>
#include <cstdint>

#include "event_output.hpp"
#include "fuzz_file.hpp"
#include "loaded_entries.hpp"
#include "meterly_adapter_openclaw/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_openclaw::parser;
    static vela_fuzz::FuzzFile file("agents/main/sessions/fuzz.jsonl");

    auto entries = parse_session_file(file.write(data, size), vela_fuzz::embedded_catalog());
    if (!entries) return 0;
    for (const auto& entry : *entries) (void)migration_id(entry);
    vela_fuzz::check_output("openclaw", std::move(*entries));
    return 0;
}

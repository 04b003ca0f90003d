// The Copilot CLI session-state reader (FileReader::parse_session_state_file,
// one reader kept across files) over a fuzzed session-state/<id>/events.jsonl;
// its snapshots then go through the loader's de-duplication, the step from
// snapshot to increment and pricing.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "fuzz_file.hpp"
#include "loaded_entries.hpp"
#include "meterly_adapter_copilot/loader.hpp"
#include "meterly_adapter_copilot/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_copilot;
    static vela_fuzz::FuzzFile file("session-state/sess-fuzz/events.jsonl");
    static parser::FileReader reader;

    auto snapshots = reader.parse_session_state_file(file.write(data, size));
    if (!snapshots) return 0;
    auto increments =
        loader::reconcile_session_state_entries(loader::deduplicate_session_entries(std::move(*snapshots)), {});
    for (auto& entry : increments) {
        vela_fuzz::check_entry(
            loader::usage_entry_to_loaded(std::move(entry), loader::CostMode::auto_, vela_fuzz::embedded_catalog()));
    }
    return 0;
}

// The Copilot CLI session-state reader (FileReader::parse_session_state_file,
// one reader kept across files) over a fuzzed session-state/<id>/events.jsonl;
// its snapshots then go through the loader's de-duplication and the step from
// cumulative snapshots to increments.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "fuzz_file.hpp"
#include "meterly_adapter_copilot/parser.hpp"
#include "meterly_adapter_copilot/snapshots.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_copilot;
    static vela_fuzz::FuzzFile file("session-state/sess-fuzz/events.jsonl");
    static parser::FileReader reader;

    auto read = reader.parse_session_state_file(file.write(data, size));
    if (!read) return 0;
    (void)snapshots::reconcile_session_state_entries(snapshots::deduplicate_session_entries(std::move(*read)), {});
    return 0;
}

// The Claude Code transcript reader over a fuzzed <project>/<session>.jsonl:
// its call lines made one call per message id, each priced from the embedded
// catalog as the loader does; the entries then go through the driver
// (event_output.hpp).

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "event_output.hpp"
#include "fuzz_file.hpp"
#include "loaded_entries.hpp"
#include "meterly_adapter_claude/calls.hpp"
#include "meterly_adapter_claude/detail/loader.hpp"
#include "meterly_adapter_claude/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_claude;
    static vela_fuzz::FuzzFile file("projects/-work-app/session.jsonl");
    static parser::TranscriptReader reader;

    auto lines = reader.read(file.write(data, size));
    if (!lines) return 0;
    calls::CallTable table;
    for (parser::CallLine& line : *lines) table.add(std::move(line));
    meterly_adapter_common::CandidateMemo candidates;
    std::vector<meterly_core::types::LoadedEntry> entries;
    for (parser::CallLine& call : table.take()) {
        entries.push_back(loader::entry_of(std::move(call), vela_fuzz::embedded_catalog(), candidates));
        vela_fuzz::check_entry(entries.back());
    }
    vela_fuzz::check_output("claude", std::move(entries));
    return 0;
}

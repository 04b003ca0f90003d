// The Amp thread-file reader over a fuzzed threads/T-<id>.json, with the
// parser and document buffer kept across files as the loader keeps them; the
// entries then go through the driver (event_output.hpp).

#include <cstddef>
#include <cstdint>
#include <utility>

#include "event_output.hpp"
#include "fuzz_file.hpp"
#include "loaded_entries.hpp"
#include "meterly_adapter_amp/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_amp::parser;
    static vela_fuzz::FuzzFile file("threads/T-fuzz.json");
    static meterly_adapter_common::jsonl::Parser json;
    static meterly_adapter_common::FileBytes document;

    meterly_adapter_common::CandidateMemo candidates;
    meterly_core::EntryStore store;
    if (!read_thread_file(file.write(data, size), vela_fuzz::embedded_catalog(), json, document, candidates, store)) {
        return 0;
    }
    auto entries = store.entries();
    for (const auto& entry : entries) vela_fuzz::check_entry(entry);
    vela_fuzz::check_output("amp", std::move(entries));
    return 0;
}

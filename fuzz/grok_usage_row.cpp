// The Grok usage_events row conversion over a fuzzed row (eight columns in the
// order of the usage query: id, session, model, the three counts, the cost in
// micros and the time text; see fuzz_row.hpp for the input): the row read, then
// its entry priced as the reader prices it, and the driver's output of it
// (event_output.hpp).

#include <cstddef>
#include <cstdint>

#include "event_output.hpp"
#include "fuzz_row.hpp"
#include "loaded_entries.hpp"
#include "meterly_adapter_grok/database.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_grok;
    static vela_fuzz::FuzzRow row(database::kCreatedAt + 1);
    static database::GrokUsageRow read;

    if (!database::read_row(row.row(data, size), read)) return 0;
    // Per input: the memo of model names would grow without end over a campaign.
    parser::ModelCandidates candidates(vela_fuzz::embedded_catalog());
    auto entry = database::row_to_entry(read, candidates, vela_fuzz::embedded_catalog());
    std::vector<meterly_core::types::LoadedEntry> entries;
    if (entry) entries.push_back(std::move(*entry));
    vela_fuzz::check_output("grok", std::move(entries));
    return 0;
}

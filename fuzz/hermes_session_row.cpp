// The Hermes sessions-table row conversion over a fuzzed row (twelve columns in
// the order of the sessions query; see fuzz_row.hpp for the input), then the
// pricing of the session it gives and the driver's output of it
// (event_output.hpp).

#include <cstddef>
#include <cstdint>

#include "event_output.hpp"
#include "fuzz_row.hpp"
#include "loaded_entries.hpp"
#include "meterly_adapter_hermes/database.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_hermes;
    static vela_fuzz::FuzzRow row(database::kActualCostUsd + 1);

    const auto session = database::read_session_row(row.row(data, size));
    if (!session) return 0;
    std::vector<meterly_core::types::LoadedEntry> entries;
    entries.push_back(parser::to_loaded_entry(*session, vela_fuzz::embedded_catalog()));
    vela_fuzz::check_output("hermes", std::move(entries));
    return 0;
}

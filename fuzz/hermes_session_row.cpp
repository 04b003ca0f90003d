// The Hermes sessions-table row conversion over a fuzzed row (twelve columns in
// the order of the sessions query; see fuzz_row.hpp for the input), then the
// pricing of the session it gives.

#include <cstddef>
#include <cstdint>

#include "fuzz_row.hpp"
#include "loaded_entries.hpp"
#include "meterly_adapter_hermes/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_hermes::parser;
    static vela_fuzz::FuzzRow row(kActualCostUsd + 1);

    const auto session = read_session_row(row.row(data, size));
    if (!session) return 0;
    vela_fuzz::check_entry(to_loaded_entry(*session, vela_fuzz::embedded_catalog()));
    return 0;
}

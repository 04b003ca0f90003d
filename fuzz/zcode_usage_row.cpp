// The ZCode model_usage row conversion over a fuzzed row (twelve columns in the
// order of the usage query; see fuzz_row.hpp for the input): the row read, then
// its entry priced as the reader prices it, and the driver's
// output of it (event_output.hpp).

#include <cstddef>
#include <cstdint>
#include <string>

#include "event_output.hpp"
#include "fuzz_row.hpp"
#include "loaded_entries.hpp"
#include "meterly_adapter_zcode/database.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_zcode;
    static vela_fuzz::FuzzRow row(database::kVersion + 1);
    static parser::ZCodeRow read;

    if (!database::read_row(row.row(data, size), read)) return 0;
    auto entry = parser::row_to_entry(read, vela_fuzz::embedded_catalog());
    std::vector<meterly_core::types::LoadedEntry> entries;
    if (entry) entries.push_back(std::move(*entry));
    vela_fuzz::check_output("zcode", std::move(entries));
    return 0;
}

// The ZCode model_usage row conversion over a fuzzed row (twelve columns in the
// order of the usage query; see fuzz_row.hpp for the input): the row read, then
// its entry priced without user prices, as the reader runs it, and the driver's
// output of it (event_output.hpp).

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "event_output.hpp"
#include "fuzz_row.hpp"
#include "loaded_entries.hpp"
#include "meterly_adapter_zcode/loader.hpp"
#include "meterly_adapter_zcode/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_zcode;
    static vela_fuzz::FuzzRow row(parser::kVersion + 1);
    static parser::ZCodeRow read;
    static const std::map<std::string, meterly_cli::types::PricingOverride> no_overrides;

    if (!loader::read_row(row.row(data, size), read)) return 0;
    auto entry =
        parser::row_to_entry(read, meterly_cli::types::CostMode::auto_, vela_fuzz::embedded_catalog(), no_overrides);
    std::vector<meterly_core::types::LoadedEntry> entries;
    if (entry) entries.push_back(std::move(*entry));
    vela_fuzz::check_output("zcode", std::move(entries));
    return 0;
}

// The Kilo message-row conversion: the "data" column's JSON text read as a
// message and turned into an entry with the row's ids. The input is split on
// newlines into the row's id, its session id and the data (the rest). The entry
// then goes through the driver (event_output.hpp).

#include <cstddef>
#include <cstdint>

#include "event_output.hpp"
#include "fuzz_row.hpp"
#include "loaded_entries.hpp"
#include "meterly_adapter_common/json_text.hpp"
#include "meterly_adapter_kilo/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_kilo::parser;
    static meterly_adapter_common::jsonl::JsonTextReader json;

    const auto fields = vela_fuzz::split_fields(data, size, 3);
    const auto message = json.read<KiloMessage>(vela_fuzz::field_or(fields, 2));
    if (!message) return 0;
    auto entry = message_value_to_entry(*message, vela_fuzz::field_or(fields, 0), vela_fuzz::field_or(fields, 1),
                                        "kilo.db", vela_fuzz::embedded_catalog());
    std::vector<meterly_core::types::LoadedEntry> entries;
    if (entry) entries.push_back(std::move(*entry));
    vela_fuzz::check_output("kilo", std::move(entries));
    return 0;
}

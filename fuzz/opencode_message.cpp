// OpenCode's message conversions over one fuzzed row: the "data" JSON text read
// as a "message" row (with the row's ids, and without them as a message file
// is read) and as a "session_message" row. The input is split on newlines into
// the row's id, its session id, its time_created (decimal; 0 when it is not
// one) and the data (the rest). The entries then go through the driver
// (event_output.hpp).

#include <charconv>
#include <cstddef>
#include <cstdint>

#include "event_output.hpp"
#include "fuzz_row.hpp"
#include "loaded_entries.hpp"
#include "meterly_adapter_common/json_text.hpp"
#include "meterly_adapter_opencode/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_opencode::parser;
    static meterly_adapter_common::jsonl::JsonTextReader json;
    const auto& catalog = vela_fuzz::embedded_catalog();

    std::vector<meterly_core::types::LoadedEntry> entries;
    const auto fields = vela_fuzz::split_fields(data, size, 4);
    const std::string_view id = vela_fuzz::field_or(fields, 0);
    const std::string_view session = vela_fuzz::field_or(fields, 1);
    const std::string_view time = vela_fuzz::field_or(fields, 2);
    const std::string_view text = vela_fuzz::field_or(fields, 3);
    std::int64_t time_created = 0;
    if (std::from_chars(time.data(), time.data() + time.size(), time_created).ec != std::errc()) time_created = 0;

    if (const auto message = json.read<OpenCodeMessage>(text)) {
        const auto when = pricing_time_of(*message);
        for (const bool row_ids : {true, false}) {
            auto entry = message_value_to_entry_inner(*message, row_ids ? std::optional(id) : std::nullopt,
                                                      row_ids ? std::optional(session) : std::nullopt, catalog, when);
            if (entry) entries.push_back(std::move(*entry));
        }
    }
    auto entry = session_message_value_to_entry(json, text, id, session, time_created, catalog);
    if (entry) entries.push_back(std::move(*entry));
    vela_fuzz::check_output("opencode", std::move(entries));
    return 0;
}

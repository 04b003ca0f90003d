// The Goose sessions-table row conversion over a fuzzed row (fourteen columns in
// the order of the sessions query with the cache columns: the model
// configuration's JSON text, the time as text or number, the counts; see
// fuzz_row.hpp for the input), read as a table without and as one with the cache
// columns, with its JSON reader kept across rows as the loader keeps it; each
// entry then goes through the driver (event_output.hpp).

#include <cstddef>
#include <cstdint>

#include "event_output.hpp"
#include "fuzz_row.hpp"
#include "loaded_entries.hpp"
#include "meterly_adapter_goose/database.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_goose;
    static vela_fuzz::FuzzRow row(database::kAccumulatedCacheWriteTokens + 1);
    static meterly_adapter_common::jsonl::JsonTextReader json;
    static parser::GooseRow session;

    const auto& statement = row.row(data, size);
    for (const bool cache_tokens : {false, true}) {
        std::vector<meterly_core::types::LoadedEntry> entries;
        if (database::read_row(statement, {.cache_tokens = cache_tokens}, session)) {
            auto entry = parser::row_to_entry(session, vela_fuzz::embedded_catalog(), json);
            if (entry) entries.push_back(std::move(*entry));
        }
        vela_fuzz::check_output("goose", std::move(entries));
    }
    return 0;
}

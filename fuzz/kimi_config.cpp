// The Kimi data root's config.json, fuzzed: read_wire_file (a new reader each
// time, so the configuration is read again) over a fixed sub-agent wire log
// whose one status update takes the configured default model, then priced.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "fuzz_file.hpp"
#include "loaded_entries.hpp"
#include "meterly_adapter_kimi/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_kimi;
    static vela_fuzz::FuzzFile file("config.json");
    static const paths::WireFile wire = [] {
        constexpr const char* kRelative = "sessions/ws/sess/agents/helper/wire.jsonl";
        file.put(
            kRelative,
            R"({"timestamp":1735787046.5,"message":{"type":"StatusUpdate","payload":{"message_id":"m","token_usage":{"input_other":1200,"output":300}}}})"
            "\n");
        return paths::WireFile{file.root() / kRelative, true};
    }();

    file.write(data, size);
    auto entries = parser::read_wire_file(wire);
    if (!entries || entries->size() != 1 || entries->front().model.empty()) std::abort();
    vela_fuzz::check_entry(parser::kimi_entry_to_loaded(std::move(entries->front()), vela_fuzz::embedded_catalog()));
    return 0;
}

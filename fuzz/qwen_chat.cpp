// The Qwen Code chat-file reader (the loader's ChatFileReader) over a fuzzed
// <project>/chats/<session>.jsonl, priced from the embedded catalog; the
// entries then go through the driver (event_output.hpp).

#include <cstddef>
#include <cstdint>
#include <utility>

#include "event_output.hpp"
#include "fuzz_file.hpp"
#include "loaded_entries.hpp"
#include "meterly_adapter_qwen/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_qwen::parser;
    static vela_fuzz::FuzzFile file("projects/demo/chats/session.jsonl");
    static ChatFileReader reader(vela_fuzz::embedded_catalog());

    auto entries = reader.read(file.write(data, size));
    if (!entries) return 0;
    for (const auto& entry : *entries) vela_fuzz::check_entry(entry);
    vela_fuzz::check_output("qwen", std::move(*entries));
    return 0;
}

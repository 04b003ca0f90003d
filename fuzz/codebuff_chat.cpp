// The Codebuff chat-file reader (the loader's ChatFileReader) over a fuzzed
// projects/<project>/chats/<chat id>/chat-messages.json, each record priced as
// the loader does.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "fuzz_file.hpp"
#include "loaded_entries.hpp"
#include "meterly_adapter_codebuff/loader.hpp"
#include "meterly_adapter_codebuff/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_codebuff;
    static vela_fuzz::FuzzFile file("manicode/projects/demo/chats/2025-01-02T03-04-05.678Z/chat-messages.json");
    static parser::ChatFileReader reader;

    auto records = reader.read(file.write(data, size));
    if (!records) return 0;
    for (auto& record : *records) {
        vela_fuzz::check_entry(loader::to_loaded_entry(std::move(record), vela_fuzz::embedded_catalog()));
    }
    return 0;
}

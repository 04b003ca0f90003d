// The Codebuff chat-file reader (the loader's ChatFileReader, kept across
// files) over a fuzzed projects/<project>/chats/<chat id>/chat-messages.json.

#include <cstddef>
#include <cstdint>

#include "fuzz_file.hpp"
#include "meterly_adapter_codebuff/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_codebuff::parser;
    static vela_fuzz::FuzzFile file("manicode/projects/demo/chats/2025-01-02T03-04-05.678Z/chat-messages.json");
    static ChatFileReader reader;

    (void)reader.read(file.write(data, size));
    return 0;
}

// The Gemini CLI reader of a .jsonl log (LogReader::parse_jsonl_file, one reader
// kept across files) over a fuzzed file.

#include <cstddef>
#include <cstdint>

#include "fuzz_file.hpp"
#include "meterly_adapter_gemini/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_gemini::parser;
    static vela_fuzz::FuzzFile file("3f9a2c/chats/session-fuzz.jsonl");
    static LogReader reader;

    (void)reader.parse_jsonl_file(file.write(data, size));
    return 0;
}

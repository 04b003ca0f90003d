// The Copilot CLI telemetry-export reader (FileReader::parse_otel_file, one
// reader kept across files) over a fuzzed otel/*.jsonl.

#include <cstddef>
#include <cstdint>

#include "fuzz_file.hpp"
#include "meterly_adapter_copilot/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_copilot::parser;
    static vela_fuzz::FuzzFile file("otel/copilot-otel-fuzz.jsonl");
    static FileReader reader;

    (void)reader.parse_otel_file(file.write(data, size));
    return 0;
}

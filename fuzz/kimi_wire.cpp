// The Kimi wire-log reader (the loader's WireFileReader, kept across files)
// over a fuzzed <root>/sessions/<workspace>/<session>/wire.jsonl. The root has
// no config.json.

#include <cstddef>
#include <cstdint>

#include "fuzz_file.hpp"
#include "meterly_adapter_kimi/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_kimi;
    static vela_fuzz::FuzzFile file("sessions/ws/sess/wire.jsonl");
    static parser::WireFileReader reader;

    (void)reader.read(paths::WireFile{file.write(data, size), false});
    return 0;
}

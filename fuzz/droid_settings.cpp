// The Droid settings-file reader (load_settings_file with the loader's parser
// kept across files) over a fuzzed sessions/<project>/<id>.settings.json. No
// transcript lies beside it.

#include <cstddef>
#include <cstdint>

#include "fuzz_file.hpp"
#include "meterly_adapter_droid/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_droid::parser;
    static vela_fuzz::FuzzFile file("sessions/-work-app/fuzz.settings.json");
    static meterly_adapter_common::jsonl::Parser json;

    (void)load_settings_file(file.write(data, size), json);
    return 0;
}

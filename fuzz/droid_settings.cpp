// The Droid settings-file reader (load_settings_file with the loader's parser
// kept across files) over a fuzzed sessions/<project>/<id>.settings.json, its
// entry priced as the loader does. No transcript lies beside it.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "fuzz_file.hpp"
#include "loaded_entries.hpp"
#include "meterly_adapter_droid/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_droid::parser;
    static vela_fuzz::FuzzFile file("sessions/-work-app/fuzz.settings.json");
    static meterly_adapter_common::jsonl::Parser json;

    auto entry = load_settings_file(file.write(data, size), json);
    if (!entry || !*entry) return 0;
    vela_fuzz::check_entry(droid_entry_to_loaded(std::move(**entry), vela_fuzz::embedded_catalog()));
    return 0;
}

// The Droid transcript a settings file without a model sends the reader to:
// load_settings_file over a fixed <id>.settings.json beside a fuzzed <id>.jsonl.
// Its entry always has a model (the transcript's, else the default).

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_file.hpp"
#include "meterly_adapter_droid/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_droid::parser;
    static vela_fuzz::FuzzFile file("sessions/-work-lib/fuzz.jsonl");
    static const auto settings = [] {
        file.put(
            "sessions/-work-lib/fuzz.settings.json",
            R"({"providerLockTimestamp":"2025-02-04T10:00:00Z","tokenUsage":{"inputTokens":1200,"outputTokens":80}})");
        return file.root() / "sessions/-work-lib/fuzz.settings.json";
    }();
    static meterly_adapter_common::jsonl::Parser json;

    file.write(data, size);
    auto entry = load_settings_file(settings, json);
    if (!entry || !*entry || (*entry)->model.empty()) std::abort();
    return 0;
}

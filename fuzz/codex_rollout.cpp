// The Codex CLI rollout reader (one RolloutReader kept across inputs) over a
// fuzzed rollout file, read as zstd frames when it starts with their magic
// number; its calls are counted (lineage.hpp), priced from the embedded
// catalog and go through the driver (event_output.hpp).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "event_output.hpp"
#include "fuzz_file.hpp"
#include "loaded_entries.hpp"
#include "meterly_adapter_codex/detail/loader.hpp"
#include "meterly_adapter_codex/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_codex;
    using meterly_adapter_common::Compression;
    static vela_fuzz::FuzzFile file("sessions/2026/01/02/rollout-2026-01-02T00-00-00-fuzz.jsonl");
    static parser::RolloutReader reader;

    constexpr std::uint8_t kZstdMagic[] = {0x28, 0xb5, 0x2f, 0xfd};
    const bool zstd = size >= 4 && std::equal(kZstdMagic, kZstdMagic + 4, data);
    auto rollout = reader.read({file.write(data, size), zstd ? Compression::zstd : Compression::none});
    if (!rollout) return 0;
    std::vector<parser::Rollout> rollouts;
    rollouts.push_back(std::move(*rollout));
    auto entries = loader::entries_of(rollouts, vela_fuzz::embedded_catalog());
    for (const auto& entry : entries) vela_fuzz::check_entry(entry);
    vela_fuzz::check_output("codex", std::move(entries));
    return 0;
}

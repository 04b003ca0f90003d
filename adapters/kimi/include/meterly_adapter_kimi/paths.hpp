#pragma once
// Where the Kimi coding agents keep their wire logs: <root>/sessions/W/S/wire.jsonl
// for a session and <root>/sessions/W/S/agents/A/wire.jsonl or
// <root>/sessions/W/S/subagents/A/wire.jsonl for a sub-agent.

#include <filesystem>
#include <vector>

namespace meterly_adapter_kimi::paths {

// A comma-separated list of data roots replacing ~/.kimi and ~/.kimi-code.
inline constexpr const char* kDataDirVariable = "KIMI_DATA_DIR";
// Kimi CLI's own data directory (in place of ~/.kimi): when KIMI_DATA_DIR is
// not set and this one is not blank, it is the one root.
inline constexpr const char* kShareDirVariable = "KIMI_SHARE_DIR";

struct WireFile {
    std::filesystem::path path;
    // W/S/agents/A/wire.jsonl or W/S/subagents/A/wire.jsonl: the records count
    // toward session S.
    bool sub_agent = false;
};

// The wire files of all roots, sorted component by component, repeats removed.
std::vector<WireFile> discover_wire_files();

}  // namespace meterly_adapter_kimi::paths

#pragma once
// Where the Kimi coding agents keep their wire logs: <root>/sessions/W/S/wire.jsonl
// for a session and <root>/sessions/W/S/agents/A/wire.jsonl or
// <root>/sessions/W/S/subagents/A/wire.jsonl for a sub-agent.

#include <filesystem>
#include <optional>
#include <vector>

namespace meterly_adapter_kimi::paths {

// A comma-separated list of data roots replacing ~/.kimi and ~/.kimi-code.
inline constexpr const char* kDataDirVariable = "KIMI_DATA_DIR";
// Kimi CLI's own data directory (in place of ~/.kimi): when KIMI_DATA_DIR is
// not set and this one is not blank, it is the one root.
inline constexpr const char* kShareDirVariable = "KIMI_SHARE_DIR";

// The data roots that exist, de-duplicated, in order. Without either variable:
// ".kimi" then ".kimi-code" in the home directory (none without a home).
std::vector<std::filesystem::path> roots();

struct WireFile {
    std::filesystem::path path;
    // W/S/agents/A/wire.jsonl or W/S/subagents/A/wire.jsonl: the records count
    // toward session S.
    bool sub_agent = false;
};

// How a file below a "sessions" directory is read: none unless it is a session
// file (three plain components) or a sub-agent file (five), named "wire.jsonl".
// Only the five-component form with "agents" or "subagents" third is a
// sub-agent file; a session whose workspace directory happens to be called so
// is not.
std::optional<WireFile> wire_file(const std::filesystem::path& file, const std::filesystem::path& sessions_dir);

// The wire files of all roots, sorted component by component, repeats removed.
std::vector<WireFile> discover_wire_files();

}  // namespace meterly_adapter_kimi::paths

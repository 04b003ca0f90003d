#pragma once
// Where the Grok command-line agent keeps its sessions: one directory per
// session under <data>/sessions, holding updates.jsonl and usually summary.json.

#include <filesystem>
#include <optional>
#include <vector>

namespace meterly_adapter_grok::paths {

// One data directory replacing ~/.grok (not a list).
inline constexpr const char* kHomeVariable = "GROK_HOME";

struct GrokSessionFiles {
    std::filesystem::path updates;
    std::optional<std::filesystem::path> summary;  // summary.json beside it, when a regular file
};

// GROK_HOME (trimmed, when not blank) if it is a directory, and then nothing
// else; otherwise ".grok" in the home directory when it is one.
std::optional<std::filesystem::path> data_dir();

// Every updates.jsonl below <data>/sessions, sorted component by component.
std::vector<GrokSessionFiles> discover_session_files();

}  // namespace meterly_adapter_grok::paths

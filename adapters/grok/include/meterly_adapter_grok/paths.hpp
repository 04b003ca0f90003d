#pragma once
// Where the Grok command-line agents keep their usage: one directory per
// session under <data>/sessions, holding updates.jsonl and usually summary.json;
// and, for the version that keeps it in SQLite, one database file.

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

// The usage database of the agent's SQLite-backed version: ~/.grok/grok.db,
// always in the home directory (GROK_HOME moves only the sessions), when it
// exists; none without a home directory.
std::optional<std::filesystem::path> database_file();

}  // namespace meterly_adapter_grok::paths

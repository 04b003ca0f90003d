#pragma once
// One home directory holding data of every source at its default places, assembled at test time from the sources' own
// fixture homes, for the tests that run every source over one tree.

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

// Builds the home at `home` (which must not exist): every source's fixture
// home merged into one, databases built from their SQL text, and an
// Antigravity conversation written by the protobuf test encoder. Every source
// has at least one event in it.
void build_all_sources_home(const fs::path& home);

// The databases of that home, relative to it.
inline constexpr const char* kHermesDb = ".hermes/state.db";
inline constexpr const char* kKiloDb = ".local/share/kilo/kilo.db";
inline constexpr const char* kZcodeDb = ".zcode/cli/db/db.sqlite";
inline constexpr const char* kGooseDb = ".local/share/goose/sessions/sessions.db";
inline constexpr const char* kGooseMacDb = "Library/Application Support/goose/sessions/sessions.db";
inline constexpr const char* kOpencodeDb = ".local/share/opencode/opencode.db";
inline constexpr const char* kOpenclawDb = ".openclaw/agents/main/agent/openclaw-agent.sqlite";
inline constexpr const char* kGrokDb = ".grok/grok.db";
inline constexpr const char* kAntigravityDb = ".gemini/antigravity/conversations/conv.db";

// One source's outcome in a closing line.
struct SourceStatus {
    std::string tool;
    std::string status;
    long events = 0;
    long skipped = 0;
};

// The sources of the closing line (the last line of a run's output), in order;
// empty when the output does not end with one.
std::vector<SourceStatus> closing_statuses(const std::string& output);

}  // namespace e2e

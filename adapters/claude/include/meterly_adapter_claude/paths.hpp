#pragma once
// Where Claude Code keeps its transcripts: <root>/projects/<project>/<session>.jsonl,
// and a session's sub-agent, compaction and side-question transcripts below
// <root>/projects/<project>/<session>/subagents/ (at any depth, named agent-*.jsonl).
// A project folder's name is an encoded path that cannot be decoded back: nothing
// is taken from it.

#include <filesystem>
#include <vector>

namespace meterly_adapter_claude::paths {

// One directory replacing ~/.claude, when set and not blank.
inline constexpr const char* kConfigDirVariable = "CLAUDE_CONFIG_DIR";

// The transcripts of every root, sorted component by component, each path once.
// Missing or unreadable directories give fewer files, never an error.
std::vector<std::filesystem::path> discover_transcripts();

}  // namespace meterly_adapter_claude::paths

#pragma once
// Where the OpenClaw agent keeps its session logs and agent databases.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "meterly_core/error.hpp"

namespace meterly_adapter_openclaw::paths {

// A comma-separated list of OpenClaw homes replacing the defaults.
inline constexpr const char* kDirVariable = "OPENCLAW_DIR";

// The roots named by "OPENCLAW_DIR" when it is not blank (no defaults then, even when nothing qualifies), else the
// homes ".openclaw", ".clawdbot", ".moltbot" and ".moldbot" in the home
// directory that exist, in that order. Without a home directory there are none.
std::vector<std::filesystem::path> paths();

// True for a session log or an archived one: "<name>.jsonl",
// "<name>.jsonl.deleted.<stamp>" and "<name>.jsonl.reset.<stamp>".
bool is_session_file_name(std::string_view name);

// The root's agent databases, <root>/agents/<agent>/agent/openclaw-agent.sqlite,
// sorted component by component. Links are not followed (in place of the agent
// directory, its "agent" directory or the file), and a directory that cannot be
// read gives nothing.
std::vector<std::filesystem::path> agent_databases(const std::filesystem::path& root);

// Every session file below the root (links neither followed nor returned),
// sorted component by component. A directory or entry that cannot be read fails
// the whole walk.
meterly_core::Result<std::vector<std::filesystem::path>> collect_session_files(const std::filesystem::path& root);

}  // namespace meterly_adapter_openclaw::paths

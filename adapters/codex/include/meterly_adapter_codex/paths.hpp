#pragma once
// Where Codex CLI keeps its rollout files: one JSON-lines file per thread,
// below its home directory.

#include <filesystem>
#include <optional>
#include <vector>

#include "meterly_adapter_common/line_stream.hpp"

namespace meterly_adapter_codex::paths {

// One directory replacing the default ~/.codex; blank means the default.
inline constexpr const char* kHomeVariable = "CODEX_HOME";

// A rollout file and how it is stored.
struct RolloutFile {
    std::filesystem::path path;
    meterly_adapter_common::Compression compression = meterly_adapter_common::Compression::none;
};

// The Codex home directory when it exists (none without one, or without a home
// directory when CODEX_HOME does not name it).
std::optional<std::filesystem::path> codex_home();

// The rollout files below the Codex home: "rollout-*.jsonl" and
// "rollout-*.jsonl.zst" anywhere below "sessions/" and directly in
// "archived_sessions/"; "X.jsonl.zst" only when "X.jsonl" is not beside it.
// Sorted component by component. Unreadable directories give fewer files.
std::vector<RolloutFile> discover_rollout_files();

}  // namespace meterly_adapter_codex::paths

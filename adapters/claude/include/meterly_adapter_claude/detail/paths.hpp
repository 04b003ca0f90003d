#pragma once
// The steps of transcript discovery, reached only by tests.

#include <filesystem>
#include <vector>

namespace meterly_adapter_claude::paths {

// The "projects" directories of the roots that hold one, each once (by
// canonical path), in order: CLAUDE_CONFIG_DIR (else ~/.claude), then
// $XDG_CONFIG_HOME/claude (when absolute) and ~/.config/claude, where some
// releases wrote.
std::vector<std::filesystem::path> projects_dirs();

// True for <projects>/<project>/<name>.jsonl and for
// <projects>/<project>/<session>/subagents/**/agent-<name>.jsonl.
bool is_transcript(const std::filesystem::path& file, const std::filesystem::path& projects_dir);

}  // namespace meterly_adapter_claude::paths

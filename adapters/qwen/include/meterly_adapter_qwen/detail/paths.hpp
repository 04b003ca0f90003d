#pragma once
// The steps of chat-file discovery, reached only by tests.

#include <filesystem>
#include <vector>

namespace meterly_adapter_qwen::paths {

// The data directories that exist, de-duplicated by their exact text, in order.
// Without QWEN_DATA_DIR the one candidate is ".qwen" in the home directory
// (none without a home directory).
std::vector<std::filesystem::path> paths();

// True for <projects_dir>/<project>/chats/<name>.jsonl and nothing deeper or shallower.
bool is_chat_file(const std::filesystem::path& file, const std::filesystem::path& projects_dir);

}  // namespace meterly_adapter_qwen::paths

#pragma once
// Where the Qwen Code agent keeps its chat logs.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "meterly_core/error.hpp"

namespace meterly_adapter_qwen::paths {

// A comma-separated list of data directories replacing the default ~/.qwen.
inline constexpr const char* kDataDirVariable = "QWEN_DATA_DIR";

// The chat files of all data directories, sorted component by component. Reports
// no error of its own: missing or unreadable directories give fewer files.
meterly_core::Result<std::vector<std::filesystem::path>> discover_chat_files();

// The <project> of the last ".../projects/<project>/chats/<file>" in the path.
std::optional<std::string> project_from_file(const std::filesystem::path& file);

}  // namespace meterly_adapter_qwen::paths

#pragma once
// Where the Codebuff agent keeps its chats:
// <base>/projects/<project>/<chats>/<chat id>/chat-messages.json.

#include <filesystem>
#include <vector>

#include "meterly_core/error.hpp"

namespace meterly_adapter_codebuff::paths {

// A comma-separated list of base directories replacing the defaults.
inline constexpr const char* kDataDirVariable = "CODEBUFF_DATA_DIR";

// Every "chat-messages.json" below the project roots (detail/paths.hpp), sorted
// component by component. Fails only as the roots do.
meterly_core::Result<std::vector<std::filesystem::path>> discover_chat_files();

}  // namespace meterly_adapter_codebuff::paths

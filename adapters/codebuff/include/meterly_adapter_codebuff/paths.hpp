#pragma once
// Where the Codebuff agent keeps its chats:
// <base>/projects/<project>/<chats>/<chat id>/chat-messages.json.

#include <filesystem>
#include <vector>

#include "meterly_core/error.hpp"

namespace meterly_adapter_codebuff::paths {

// A comma-separated list of base directories replacing the defaults.
inline constexpr const char* kDataDirVariable = "CODEBUFF_DATA_DIR";

// The project roots: each base directory's "projects" (a base already named
// "projects" is its own root), existing directories only, de-duplicated
// component by component. Without the variable the bases are ".config/manicode",
// ".config/manicode-dev" and ".config/manicode-staging" in the home directory;
// then a missing home directory is the one error.
meterly_core::Result<std::vector<std::filesystem::path>> codebuff_project_roots();

// Every "chat-messages.json" below the roots, sorted component by component.
meterly_core::Result<std::vector<std::filesystem::path>> discover_chat_files();

}  // namespace meterly_adapter_codebuff::paths

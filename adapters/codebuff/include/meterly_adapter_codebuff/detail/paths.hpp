#pragma once
// The project roots the chat files are searched below, for their tests.

#include <filesystem>
#include <vector>

#include "meterly_adapter_codebuff/paths.hpp"
#include "meterly_core/error.hpp"

namespace meterly_adapter_codebuff::paths {

// The project roots: each base directory's "projects" (a base already named
// "projects" is its own root), existing directories only, de-duplicated
// component by component. Without the variable the bases are ".config/manicode",
// ".config/manicode-dev" and ".config/manicode-staging" in the home directory;
// then a missing home directory is the one error.
meterly_core::Result<std::vector<std::filesystem::path>> codebuff_project_roots();

}  // namespace meterly_adapter_codebuff::paths

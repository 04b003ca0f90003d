#pragma once
// Where the Goose agent keeps its sessions database.

#include <filesystem>
#include <vector>

#include "meterly_core/error.hpp"

namespace meterly_adapter_goose::paths {

// "data/sessions/sessions.db" below "GOOSE_PATH_ROOT" when that is set to
// non-blank text (trimmed, not split), else "sessions.db" in the session
// directories: below the home directory (".local/share", "Library/Application
// Support", each with and without "Block"), then below "APPDATA" and
// "XDG_DATA_HOME" when they are set and not empty. Each kept only when it is
// an existing regular file, in its canonical form when it has one, each path
// once. Fails with "home directory is not set" when the defaults are needed
// without a home directory.
meterly_core::Result<std::vector<std::filesystem::path>> goose_db_paths();

}  // namespace meterly_adapter_goose::paths

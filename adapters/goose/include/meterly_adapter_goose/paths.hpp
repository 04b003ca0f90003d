#pragma once
// Where the Goose agent keeps its sessions database.

#include <filesystem>
#include <vector>

#include "meterly_core/error.hpp"

namespace meterly_adapter_goose::paths {

// The candidate "sessions.db" files, in order: below the home directory
// (".local/share", "Library/Application Support", each with and without
// "Block"), then below "APPDATA" and "XDG_DATA_HOME" when they are set and not
// empty. Fails with "home directory is not set" without a home directory.
meterly_core::Result<std::vector<std::filesystem::path>> default_goose_db_candidates();

// "data/sessions/sessions.db" below "GOOSE_PATH_ROOT" when that is set to
// non-blank text (trimmed, not split), else the default candidates; each in its
// canonical form when it has one, kept only when it is an existing regular
// file, each path once.
meterly_core::Result<std::vector<std::filesystem::path>> goose_db_paths();

}  // namespace meterly_adapter_goose::paths

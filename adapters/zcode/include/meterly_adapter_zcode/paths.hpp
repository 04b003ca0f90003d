#pragma once
// Where the ZCode agent keeps its usage database.

#include <filesystem>
#include <optional>
#include <vector>

namespace meterly_adapter_zcode::paths {

// The canonical path of an existing directory, else none.
std::optional<std::filesystem::path> canonical_directory(const std::filesystem::path& path);

// "cli/db/db.sqlite" of every ZCode home, canonical, each file once. The homes:
// the comma-separated "ZCODE_HOME" list when it names anything (a value that is
// not UTF-8 is one home; no fallback), else ".zcode" in the home directory.
std::vector<std::filesystem::path> db_paths();

}  // namespace meterly_adapter_zcode::paths

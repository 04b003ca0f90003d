#pragma once
// Where the ZCode agent keeps its usage database.

#include <filesystem>
#include <vector>

namespace meterly_adapter_zcode::paths {

// "cli/db/db.sqlite" of every ZCode home, canonical, each file once. The homes:
// the comma-separated "ZCODE_HOME" list when it names anything (a value that is
// not UTF-8 is one home; no fallback), else ".zcode" in the home directory
// (none without a home directory).
std::vector<std::filesystem::path> db_paths();

}  // namespace meterly_adapter_zcode::paths

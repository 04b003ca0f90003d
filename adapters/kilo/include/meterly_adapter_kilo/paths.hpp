#pragma once
// Where the Kilo agent keeps its database.

#include <filesystem>
#include <vector>

namespace meterly_adapter_kilo::paths {

// The "kilo.db" of every data directory that has one. The data directories: the
// comma-separated "KILO_DATA_DIR" list when it is set to UTF-8 text (no
// fallback, even when it names nothing), else ".local/share/kilo" in the home
// directory (none without a home directory). Each path once.
std::vector<std::filesystem::path> database_paths();

}  // namespace meterly_adapter_kilo::paths

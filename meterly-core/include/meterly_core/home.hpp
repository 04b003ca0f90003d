#pragma once
// The user's home directory, found the same way on every platform.

#include <filesystem>
#include <optional>

namespace meterly_core::home {

// HOME, then USERPROFILE, then HOMEDRIVE followed by HOMEPATH; empty values skipped.
std::optional<std::filesystem::path> home_dir();

}  // namespace meterly_core::home

/*
 * Finds the user's home directory from the environment: HOME, then USERPROFILE, then HOMEDRIVE
 * joined directly with HOMEPATH. A variable set to the empty string counts as unset, and nullopt
 * means none of them gave a path.
 */
#include "meterly_core/home.hpp"

#include <cstdlib>
#include <string>

namespace meterly_core::home {

namespace {

// The variable's value when it is set and not empty.
const char* non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? value : nullptr;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
    if (const char* home = non_empty_env("HOME")) return std::filesystem::path(home);
    if (const char* profile = non_empty_env("USERPROFILE")) return std::filesystem::path(profile);
    const char* drive = non_empty_env("HOMEDRIVE");
    const char* path = non_empty_env("HOMEPATH");
    if (drive != nullptr && path != nullptr) return std::filesystem::path(std::string(drive) + path);
    return std::nullopt;
}

}  // namespace meterly_core::home

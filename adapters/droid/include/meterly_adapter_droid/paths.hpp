#pragma once
// Where the Factory Droid agent keeps its session settings files.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "meterly_core/error.hpp"

namespace meterly_adapter_droid::paths {

// A comma-separated list of session directories replacing ~/.factory/sessions.
inline constexpr const char* kSessionsDirVariable = "DROID_SESSIONS_DIR";

inline constexpr std::string_view kSettingsSuffix = ".settings.json";

// The session id of a settings file name ("<id>.settings.json"); none for a
// name that is not text or lacks the suffix.
std::optional<std::string_view> session_id_of(std::string_view file_name);

// Every "<id>.settings.json" below the roots, root by root. The error "home
// directory is not set" when the default is needed and there is no home.
meterly_core::Result<std::vector<std::filesystem::path>> discover_settings_files();

}  // namespace meterly_adapter_droid::paths

#pragma once
// An agent's data roots: the locations named by its environment variable when
// that counts, else fixed places under the home directory; then only the ones
// that exist, each identity once, first occurrence kept and order kept.
//
//     static constexpr DataRootsRule kRule{.variable = "AMP_DATA_DIR", .defaults = {".local/share/amp"},
//                                          .identity = PathIdentity::components};
//     auto roots = data_roots(kRule);

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "meterly_adapter_common/env_paths.hpp"
#include "meterly_adapter_common/path_dedup.hpp"
#include "meterly_core/error.hpp"

namespace meterly_adapter_common {

// How the variable's value names locations.
enum class VariableForm {
    list,    // comma-separated, read by path_list_from_value with `list_rules`
    single,  // one path, trimmed of white space; a blank or non-UTF-8 value does not count
};

// What a missing home directory means when the defaults are needed.
enum class MissingHome {
    error,     // the load fails with "home directory is not set"
    no_roots,  // there are no roots, and no error
};

// Which candidates count.
enum class Existing {
    directory,     // existing directories (links followed)
    regular_file,  // existing regular files (links followed)
    anything,      // every candidate, unchecked
};

// Which text a kept candidate carries.
enum class KeptPath {
    as_written,  // the candidate as written
    canonical,   // its canonical path when one can be obtained, else as written
};

inline constexpr std::size_t kMaxDefaultRoots = 8;

struct DataRootsRule {
    const char* variable = nullptr;          // the environment variable; none: always the defaults
    VariableForm form = VariableForm::list;  // how its value names locations
    PathListRules list_rules{};              // for VariableForm::list
    // Relative to the home directory, in order, up to the first empty one.
    std::array<std::string_view, kMaxDefaultRoots> defaults{};
    MissingHome missing_home = MissingHome::error;
    // Joined to every candidate before the existence test (e.g. "state.db"); empty: none.
    std::string_view entry{};
    Existing existing = Existing::directory;
    KeptPath kept = KeptPath::as_written;
    PathIdentity identity = PathIdentity::exact_text;
};

// The candidates the variable names (`value` is its value, none when it is not
// set), or none when the variable does not count. No existence test.
std::optional<std::vector<std::filesystem::path>> configured_roots(const DataRootsRule& rule,
                                                                   std::optional<std::string_view> value);

// The defaults joined to the home directory, in order; an empty list or the
// error "home directory is not set" without a home directory (by missing_home).
meterly_core::Result<std::vector<std::filesystem::path>> default_roots(const DataRootsRule& rule);

// Joins `entry`, keeps the candidates that exist as the rule says (in the
// rule's kept form) and drops every repeated identity, first occurrence kept.
std::vector<std::filesystem::path> existing_unique(std::vector<std::filesystem::path> candidates,
                                                   const DataRootsRule& rule);

// The whole rule over the process environment: configured_roots, else
// default_roots, then existing_unique. Fails only as default_roots does.
meterly_core::Result<std::vector<std::filesystem::path>> data_roots(const DataRootsRule& rule);

// The same with the variable's value given (tests, and a path argument that
// takes the variable's place).
meterly_core::Result<std::vector<std::filesystem::path>> data_roots_from_value(const DataRootsRule& rule,
                                                                               std::optional<std::string_view> value);

}  // namespace meterly_adapter_common

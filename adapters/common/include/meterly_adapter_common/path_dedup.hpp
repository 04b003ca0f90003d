#pragma once
// Removing repeated paths from a list, keeping the first occurrence and the order.

#include <filesystem>
#include <string>
#include <vector>

namespace meterly_adapter_common {

// When two paths name the same thing.
enum class PathIdentity {
    exact_text,  // the same bytes
    components,  // the same components (see path_components.hpp): "a//b/" is "a/b"
    canonical,   // the same canonical path (links and ".." resolved); a path that
                 // cannot be canonicalised stands for itself as written
};

// The key under which `path` is compared for `identity`.
std::string path_identity_key(const std::filesystem::path& path, PathIdentity identity);

// Drops every path whose key was already seen. The kept paths stay as written.
void remove_repeated_paths(std::vector<std::filesystem::path>& paths, PathIdentity identity);

}  // namespace meterly_adapter_common

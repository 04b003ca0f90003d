#pragma once
// Paths ordered and compared component by component (bytewise within a
// component), so that "a/b" sorts before "a.b" and "a//b/" equals "a/b".

#include <algorithm>
#include <compare>
#include <filesystem>
#include <string_view>
#include <vector>

namespace meterly_adapter_common {

std::strong_ordering compare_paths(std::string_view a, std::string_view b) noexcept;
inline std::strong_ordering compare_paths(const std::filesystem::path& a, const std::filesystem::path& b) noexcept {
    return compare_paths(std::string_view(a.native()), std::string_view(b.native()));
}

// True when the two paths have the same components.
inline bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) noexcept {
    return compare_paths(a, b) == 0;
}

// Stable sort of `items` by the path that `path_of` gives for each.
template <class T, class PathOf>
void sort_by_path(std::vector<T>& items, PathOf path_of) {
    std::stable_sort(items.begin(), items.end(),
                     [&](const T& a, const T& b) { return compare_paths(path_of(a), path_of(b)) < 0; });
}

// Stable sort of a path list.
void sort_paths(std::vector<std::filesystem::path>& paths);

// Removes each path equal (component by component) to the one before it.
void remove_adjacent_duplicate_paths(std::vector<std::filesystem::path>& paths);

}  // namespace meterly_adapter_common

#pragma once
// Paths ordered and compared component by component (bytewise within a
// component), so that "a/b" sorts before "a.b" and "a//b/" equals "a/b".

#include <algorithm>
#include <compare>
#include <cstddef>
#include <filesystem>
#include <string_view>
#include <type_traits>
#include <utility>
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

// Stable sort of `items` by the path that `path_of` gives for each (a reference
// to a path the item holds).
template <class T, class PathOf>
void sort_by_path(std::vector<T>& items, PathOf path_of) {
    static_assert(std::is_lvalue_reference_v<std::invoke_result_t<PathOf&, const T&>>,
                  "path_of returns a reference to the item's path");
    // The paths' texts are sorted with each item's position, then every item is
    // moved once into its place: a merge sort of the items themselves moves each
    // one some 2 log2(n) times, and a path is no cheap move (the home benchmark's
    // file lists took 4.3 M instructions to sort, comparisons included, against
    // 2.9 M this way).
    using Keyed = std::pair<std::string_view, std::size_t>;
    std::vector<Keyed> order;
    order.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) order.emplace_back(std::string_view(path_of(items[i]).native()), i);
    std::stable_sort(order.begin(), order.end(),
                     [](const Keyed& a, const Keyed& b) { return compare_paths(a.first, b.first) < 0; });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (const Keyed& keyed : order) sorted.push_back(std::move(items[keyed.second]));
    items = std::move(sorted);
}

// Stable sort of a path list.
void sort_paths(std::vector<std::filesystem::path>& paths);

// Removes each path equal (component by component) to the one before it.
void remove_adjacent_duplicate_paths(std::vector<std::filesystem::path>& paths);

}  // namespace meterly_adapter_common

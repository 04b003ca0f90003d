#include "meterly_adapter_common/path_order.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "meterly_adapter_common/path_components.hpp"

namespace meterly_adapter_common {

namespace {

// The length of the longest common prefix of a and b, eight bytes at a time.
std::size_t common_prefix(std::string_view a, std::string_view b) noexcept {
    const std::size_t length = std::min(a.size(), b.size());
    std::size_t at = 0;
    for (; at + 8 <= length; at += 8) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a.data() + at, 8);
        std::memcpy(&y, b.data() + at, 8);
        if (x != y) {
            if constexpr (std::endian::native == std::endian::little) {
                return at + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
            } else {
                return at + static_cast<std::size_t>(std::countl_zero(x ^ y)) / 8;
            }
        }
    }
    while (at < length && a[at] == b[at]) ++at;
    return at;
}

std::strong_ordering compare_components(PathComponents left, PathComponents right) noexcept {
    while (true) {
        const auto l = left.next();
        const auto r = right.next();
        if (!l || !r) return static_cast<bool>(l) <=> static_cast<bool>(r);
        if (const auto order = *l <=> *r; order != 0) return order;
    }
}

}  // namespace

std::strong_ordering compare_paths(std::string_view a, std::string_view b) noexcept {
    // Paths listed together share a long head ("/home/u/.agent/projects/..."):
    // the bytes both have before their last common separator split into the same
    // components in both, so only what follows it is split and compared.
    const std::size_t slash = a.substr(0, common_prefix(a, b)).rfind('/');
    if (slash == std::string_view::npos) return compare_components(PathComponents(a), PathComponents(b));
    return compare_components(PathComponents::after_separator(a.substr(slash + 1)),
                              PathComponents::after_separator(b.substr(slash + 1)));
}

void sort_paths(std::vector<std::filesystem::path>& paths) {
    sort_by_path(paths, [](const std::filesystem::path& p) -> const std::filesystem::path& { return p; });
}

void remove_adjacent_duplicate_paths(std::vector<std::filesystem::path>& paths) {
    paths.erase(std::unique(paths.begin(), paths.end(), same_path), paths.end());
}

}  // namespace meterly_adapter_common

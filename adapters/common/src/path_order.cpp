#include "meterly_adapter_common/path_order.hpp"

#include "meterly_adapter_common/path_components.hpp"

namespace meterly_adapter_common {

namespace {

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
    const auto differ = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
    const std::size_t slash = a.substr(0, static_cast<std::size_t>(differ)).rfind('/');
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

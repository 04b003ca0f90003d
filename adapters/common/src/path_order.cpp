#include "meterly_adapter_common/path_order.hpp"

#include "meterly_adapter_common/path_components.hpp"

namespace meterly_adapter_common {

std::strong_ordering compare_paths(std::string_view a, std::string_view b) noexcept {
    PathComponents left(a);
    PathComponents right(b);
    while (true) {
        const auto l = left.next();
        const auto r = right.next();
        if (!l || !r) return static_cast<bool>(l) <=> static_cast<bool>(r);
        if (const auto order = *l <=> *r; order != 0) return order;
    }
}

void sort_paths(std::vector<std::filesystem::path>& paths) {
    sort_by_path(paths, [](const std::filesystem::path& p) -> const std::filesystem::path& { return p; });
}

void remove_adjacent_duplicate_paths(std::vector<std::filesystem::path>& paths) {
    paths.erase(std::unique(paths.begin(), paths.end(), same_path), paths.end());
}

}  // namespace meterly_adapter_common

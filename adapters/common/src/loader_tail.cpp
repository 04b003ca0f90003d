#include "meterly_adapter_common/loader_tail.hpp"

namespace meterly_adapter_common {

void sort_by_time(std::vector<meterly_core::types::LoadedEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.timestamp_ms < b.timestamp_ms; });
}

}  // namespace meterly_adapter_common

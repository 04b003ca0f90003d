#include "meterly_adapter_common/loader_tail.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace meterly_adapter_common {

void sort_by_time(std::vector<meterly_core::types::LoadedEntry>& entries) {
    // (time, position) pairs sort as a stable sort of the entries would.
    std::vector<std::pair<meterly_core::date_utils::TimestampMs, std::size_t>> order(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) order[i] = {entries[i].timestamp_ms, i};
    if (std::is_sorted(order.begin(), order.end())) return;
    std::sort(order.begin(), order.end());
    // Entry order[k].second goes to position k: each cycle of that permutation is
    // followed once, with one entry held aside.
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start].second == start) continue;
        meterly_core::types::LoadedEntry held = std::move(entries[start]);
        std::size_t at = start;
        while (true) {
            const std::size_t from = order[at].second;
            order[at].second = at;
            if (from == start) {
                entries[at] = std::move(held);
                break;
            }
            entries[at] = std::move(entries[from]);
            at = from;
        }
    }
}

}  // namespace meterly_adapter_common

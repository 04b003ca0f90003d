/*
 * Makes token counts agree with a reported total: any excess goes to output or reasoning, and
 * cache reads can be removed from a prompt count that already includes them.
 */
#include "meterly_adapter_common/total_adjustment.hpp"

#include <algorithm>

#include "meterly_core/saturating.hpp"

namespace meterly_adapter_common {

using meterly_core::saturating_add;
using meterly_core::saturating_sum;

std::uint64_t TokenCounts::sum() const noexcept {
    return saturating_sum(input, output, cache_write, cache_read, reasoning);
}

void apply_total_adjustment(TokenCounts& counts, std::uint64_t total) noexcept {
    const std::uint64_t sum = counts.sum();
    // Example: input 10, output 0 and total 15 set output to 5. With output 3, the sum is 13 and
    // the 2 left over are added to reasoning.
    if (total <= sum) return;
    const std::uint64_t excess = total - sum;
    if (counts.output == 0) {
        counts.output = excess;
    } else {
        counts.reasoning = saturating_add(counts.reasoning, excess);
    }
}

void take_cache_out_of_prompt(TokenCounts& counts, std::uint64_t total) noexcept {
    // Cache reads are taken to be part of input only when the total is nonzero and no more than
    // input, output and reasoning together. The subtraction stops at zero.
    if (total == 0 || total > saturating_sum(counts.input, counts.output, counts.reasoning)) return;
    counts.input -= std::min(counts.cache_read, counts.input);
}

}  // namespace meterly_adapter_common

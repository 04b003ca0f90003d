#pragma once
// Reconciling the counts of a model call with the total the agent reported.

#include <cstdint>

namespace meterly_adapter_common {

struct TokenCounts {
    std::uint64_t input = 0;
    std::uint64_t output = 0;
    std::uint64_t cache_write = 0;
    std::uint64_t cache_read = 0;
    std::uint64_t reasoning = 0;

    // The saturating sum of the five counts.
    std::uint64_t sum() const noexcept;
    bool all_zero() const noexcept { return (input | output | cache_write | cache_read | reasoning) == 0; }
    bool operator==(const TokenCounts&) const = default;
};

// When `total` exceeds the sum of the five counts, the excess is output the
// agent did not itemise: it becomes the output when the output is 0, and is
// added to the reasoning count (saturating) otherwise. Else nothing changes.
void apply_total_adjustment(TokenCounts& counts, std::uint64_t total) noexcept;

// Some agents count the way the Gemini API does: the prompt count already holds
// the cached tokens, and the total is prompt + output + reasoning with no room
// for the cache beside them. When a total is reported (non-zero) and is at most
// input + output + reasoning, the cached tokens are taken out of the input (to
// no less than 0) so that they are neither counted nor priced twice. A total
// above that sum counts the cache apart, and no total says nothing: both leave
// the counts as they are.
void take_cache_out_of_prompt(TokenCounts& counts, std::uint64_t total) noexcept;

}  // namespace meterly_adapter_common

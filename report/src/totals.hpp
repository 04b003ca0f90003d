#pragma once
// Token counts, events and cost summed over any set of the reader's events.
// Priced and unpriced events are counted apart: an event without a price adds
// nothing to the cost. Every sum stops at 2^64 - 1.

#include <cstdint>

#include "reader_stream.hpp"

namespace vela_report {

struct Totals {
    std::uint64_t input = 0;
    std::uint64_t output = 0;
    std::uint64_t cache_read = 0;
    std::uint64_t cache_write = 0;
    std::uint64_t reasoning = 0;
    std::uint64_t events = 0;
    std::uint64_t unpriced_events = 0;
    std::uint64_t cost_micros = 0;  // of the priced events only

    void add(const Event& event);
    void add(const Totals& other);
    bool any_priced() const { return events > unpriced_events; }
    bool operator==(const Totals&) const = default;
};

}  // namespace vela_report

#include "totals.hpp"

namespace vela_report {

namespace {

// Every count is below 2^53 on its own; sums over any number of events stay
// exact up to 2^64 and stop there.
void add_saturating(std::uint64_t& into, std::uint64_t value) {
    into = value > UINT64_MAX - into ? UINT64_MAX : into + value;
}

}  // namespace

void Totals::add(const Event& event) {
    add(Totals{.input = event.input,
               .output = event.output,
               .cache_read = event.cache_read,
               .cache_write = event.cache_write,
               .reasoning = event.reasoning,
               .events = 1,
               .unpriced_events = event.cost_micros ? 0u : 1u,
               .cost_micros = static_cast<std::uint64_t>(event.cost_micros.value_or(0))});
}

void Totals::add(const Totals& other) {
    add_saturating(input, other.input);
    add_saturating(output, other.output);
    add_saturating(cache_read, other.cache_read);
    add_saturating(cache_write, other.cache_write);
    add_saturating(reasoning, other.reasoning);
    add_saturating(events, other.events);
    add_saturating(unpriced_events, other.unpriced_events);
    add_saturating(cost_micros, other.cost_micros);
}

}  // namespace vela_report

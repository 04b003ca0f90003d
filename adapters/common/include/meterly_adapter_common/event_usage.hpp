#pragma once
// The "usage" object of the agents built on the Pi agent runtime (Pi and
// OpenClaw): token counts, the total the agent reported, and the cost it
// reported. A key written twice makes the object unreadable.

#include <cstdint>
#include <optional>

#include "meterly_adapter_common/jsonl.hpp"
#include "meterly_adapter_common/total_adjustment.hpp"

namespace meterly_adapter_common::jsonl {

struct EventUsage {
    std::uint64_t input = 0;  // "input", "output", ...: non-negative integers, else 0
    std::uint64_t output = 0;
    std::uint64_t cache_read = 0;
    std::uint64_t cache_write = 0;
    std::uint64_t total_tokens = 0;
    std::optional<double> cost;  // the numeric "total" of an object "cost"; none for any other "cost"

    static error_code read(Object& object, EventUsage& out);

    // The counts reconciled with the reported total (see apply_total_adjustment).
    TokenCounts adjusted_counts() const noexcept;
};

// "usage" of a message: null or missing is absent; any other value, or an object
// that does not read, is kInvalidRecord (the message is unreadable).
error_code read_event_usage(Value value, std::optional<EventUsage>& out);

}  // namespace meterly_adapter_common::jsonl

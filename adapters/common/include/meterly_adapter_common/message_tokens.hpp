#pragma once
// The token record of a chat message as OpenCode-style agents store it:
//     "time": {"created": <ms>}, "tokens": {"input", "output", "reasoning",
//     "total", "cache": {"read", "write"}}
// Counts read leniently (anything but a non-negative integer is 0); a declared
// key repeated inside one of these objects makes the object invalid.

#include <cstdint>
#include <optional>

#include "meterly_adapter_common/jsonl.hpp"
#include "meterly_adapter_common/total_adjustment.hpp"

namespace meterly_adapter_common::jsonl {

struct MessageTime {
    std::optional<std::int64_t> created;  // only from an integer in the i64 range
    static error_code read(Object& object, MessageTime& out);
};

// "read" and "write" of the JSON.
struct MessageCache {
    std::uint64_t cache_read = 0;
    std::uint64_t cache_write = 0;
    static error_code read(Object& object, MessageCache& out);
};

struct MessageTokens {
    std::uint64_t input = 0;
    std::uint64_t output = 0;
    std::uint64_t reasoning = 0;
    std::uint64_t total = 0;
    MessageCache cache;  // absent, or of the wrong shape: 0 for both
    static error_code read(Object& object, MessageTokens& out);

    // The five counts with the recorded total reconciled (apply_total_adjustment).
    TokenCounts adjusted_counts() const noexcept;
};

// "time": an object read as MessageTime; any other value is absent. A fault
// inside the object is the enclosing record's.
error_code read_message_time(Value value, std::optional<MessageTime>& out);

}  // namespace meterly_adapter_common::jsonl

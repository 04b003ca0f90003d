#pragma once
// The event and closing lines, byte for byte.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json_string.hpp"
#include "meterly_core/date_utils.hpp"
#include "output.hpp"

namespace vela {

struct PricingObject {
    std::int64_t cost_micros = 0;
    std::string version;  // "meterly-<revision>-<origin>"
    bool operator==(const PricingObject&) const = default;
};

struct EventObject {
    std::string at;
    std::uint64_t cache_read = 0;
    std::uint64_t cache_write = 0;
    std::string id;
    std::uint64_t input = 0;
    std::optional<std::string> model;
    std::uint64_t output = 0;
    std::optional<PricingObject> pricing;
    std::uint64_t reasoning = 0;
    std::string session;
    bool snapshot = false;  // the key is written only when true
    std::string tool;
    bool operator==(const EventObject&) const = default;
};

// The same event with borrowed texts, which the driver fills without allocating.
struct EventFields {
    struct Pricing {
        std::int64_t cost_micros = 0;
        std::string_view version;
    };
    std::string_view at;
    std::uint64_t cache_read = 0;
    std::uint64_t cache_write = 0;
    std::string_view id;
    std::uint64_t input = 0;
    std::optional<std::string_view> model;
    std::uint64_t output = 0;
    std::optional<Pricing> pricing;
    std::uint64_t reasoning = 0;
    std::string_view session;
    bool snapshot = false;
    std::string_view tool;
};

enum class SourceStatus { ok, partial, empty, error };

struct StatusObject {
    std::int32_t events = 0;
    std::int32_t skipped = 0;
    SourceStatus status = SourceStatus::empty;
    std::string tool;
};

// The event time: seconds precision, then the milliseconds with trailing zeros
// removed when not zero, then "Z". Years below 0 as "-00" and four digits.
std::string format_event_time(meterly_core::date_utils::TimestampMs ms);

// The event time in a fixed buffer (the longest is 27 bytes).
class EventTime {
public:
    EventTime() noexcept = default;
    explicit EventTime(meterly_core::date_utils::TimestampMs ms) noexcept;
    std::string_view view() const noexcept { return {text_, size_}; }

private:
    char text_[32];
    std::size_t size_ = 0;
};

// Serialises one event object (no newline), appended to `out`.
void serialize_event(const EventObject& event, std::string& out);
void serialize_event(const EventFields& event, std::string& out);
void serialize_closing(const std::vector<StatusObject>& statuses, bool truncated, std::string& out);

// Writes the closing line and a newline, then flushes everything.
WriteResult write_closing(OutputBuffer& out, const std::vector<StatusObject>& statuses, bool truncated);

}  // namespace vela

#pragma once
// The agent-neutral usage record that every adapter returns.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "meterly_core/date_utils.hpp"

namespace meterly_core::types {

// Cache writes split by cache lifetime.
struct CacheCreationSplit {
    std::uint64_t ephemeral_5m_input_tokens = 0;
    std::uint64_t ephemeral_1h_input_tokens = 0;

    std::uint64_t total() const noexcept;  // saturating sum
    bool operator==(const CacheCreationSplit&) const = default;
};

struct TokenUsage {
    std::uint64_t input_tokens = 0;
    std::uint64_t output_tokens = 0;
    std::uint64_t cache_creation_input_tokens = 0;
    std::uint64_t cache_read_input_tokens = 0;
    std::optional<CacheCreationSplit> cache_creation;

    // Cache writes as every consumer sees them: the split's saturating sum when
    // the split is present, else the single total.
    std::uint64_t cache_writes() const noexcept;
    bool operator==(const TokenUsage&) const = default;
};

// An immutable, reference-counted text shared by all entries of one session.
// Never null: a default-constructed key is the shared empty text.
class SharedText {
public:
    SharedText();
    explicit SharedText(std::string text);
    explicit SharedText(std::string_view text) : SharedText(std::string(text)) {}

    const std::string& str() const noexcept { return *ptr_; }
    std::string_view view() const noexcept { return *ptr_; }
    bool shares_with(const SharedText& other) const noexcept { return ptr_ == other.ptr_; }
    bool operator==(const SharedText& other) const noexcept { return *ptr_ == *other.ptr_; }

private:
    std::shared_ptr<const std::string> ptr_;
};

// Where an entry's cost comes from.
enum class CostOrigin : std::uint8_t {
    none,        // no price: the model is unknown to the catalog, or the cost is not one to report
    calculated,  // from the catalog
    reported,    // as the agent recorded it
};

// One model call as an adapter read it: what the driver turns into one event.
struct LoadedEntry {
    date_utils::TimestampMs timestamp_ms = 0;
    SharedText session;  // the session the call belongs to; empty: the entry is skipped
    std::string id;      // the call's id within its session; empty: the entry is skipped
    std::optional<std::string> model;
    TokenUsage usage;
    std::uint64_t reasoning_tokens = 0;
    double cost_usd = 0.0;  // meaningful unless cost_origin is none
    CostOrigin cost_origin = CostOrigin::none;
    bool operator==(const LoadedEntry&) const = default;
};

}  // namespace meterly_core::types

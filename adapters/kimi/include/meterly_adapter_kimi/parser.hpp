#pragma once
// The Kimi wire log: one JSON object per line. Two kinds of line carry usage:
// status updates ("message" of type "StatusUpdate" with a "token_usage") and,
// from the newer agent, usage records ("type" "usage.record", whatever their
// "usageScope"). Each becomes one KimiUsageEntry; every other line
// is skipped, among them a sub-agent's updates that its parent's file repeats
// inside "SubagentEvent" lines.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_adapter_common/jsonl.hpp"
#include "meterly_adapter_common/pricing_candidates.hpp"
#include "meterly_adapter_kimi/paths.hpp"
#include "meterly_core/date_utils.hpp"
#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_kimi::parser {

using meterly_adapter_common::jsonl::error_code;
using meterly_adapter_common::jsonl::Object;
using meterly_core::date_utils::TimestampMs;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

// The agent's default model when its configuration names none.
inline constexpr std::string_view kDefaultModel = "kimi-for-coding";

// Counts that are not non-negative integers read as 0. In every record below a
// declared key written twice rejects the object, and a nested object that is
// neither an object nor null (or that is rejected) rejects the line. Texts are
// trimmed and borrowed from the parser until its next line; empty means absent.

struct KimiTokenUsage {
    std::uint64_t input_other = 0;
    std::uint64_t output = 0;
    std::uint64_t input_cache_creation = 0;
    std::uint64_t input_cache_read = 0;
    std::uint64_t total = 0;

    static error_code read(Object& object, KimiTokenUsage& out);
};

struct KimiWirePayload {
    std::string_view message_id;
    std::optional<KimiTokenUsage> token_usage;

    static error_code read(Object& object, KimiWirePayload& out);
};

struct KimiWireMessage {
    std::string_view type;
    std::optional<KimiWirePayload> payload;

    static error_code read(Object& object, KimiWireMessage& out);
};

struct KimiCodeUsage {
    std::uint64_t input_other = 0;
    std::uint64_t output = 0;
    std::uint64_t input_cache_creation = 0;
    std::uint64_t input_cache_read = 0;

    static error_code read(Object& object, KimiCodeUsage& out);
};

struct KimiWireLine {
    std::string_view type;
    std::optional<KimiWireMessage> message;
    std::optional<double> timestamp;  // seconds since the epoch
    std::optional<KimiCodeUsage> usage;
    std::string_view usage_scope;  // read only so that a repeated key fails the line
    std::string_view model;
    std::optional<std::int64_t> time;  // milliseconds since the epoch

    static error_code read(Object& object, KimiWireLine& out);
};

// "config.json" at a data root: only the default model.
struct KimiConfig {
    std::string_view model;

    static error_code read(Object& object, KimiConfig& out);
};

struct KimiUsageEntry {
    meterly_core::types::SharedText session;  // one text for all entries of a wire file
    std::string model;
    std::optional<std::string> id;
    bool message_id = false;  // `id` is the agent's message id, not the line's position
    TimestampMs timestamp_ms = 0;
    std::uint64_t input = 0;
    std::uint64_t output = 0;
    std::uint64_t cache_creation = 0;
    std::uint64_t cache_read = 0;
    std::uint64_t reasoning = 0;
};

// The usage entries of one wire file in line order; an error only when the file
// cannot be read.
meterly_core::Result<std::vector<KimiUsageEntry>> read_wire_file(const paths::WireFile& file);

// The candidate names of the models of one load, kept for the next entries: one
// memo for the calls before the K2.6 switch and one for those after it.
using CandidateMemos = std::array<meterly_adapter_common::CandidateMemo, 2>;

// The usage entry with its cost and missing-price model.
LoadedEntry kimi_entry_to_loaded(KimiUsageEntry&& entry, const PricingMap& pricing, CandidateMemos& candidates);
LoadedEntry kimi_entry_to_loaded(KimiUsageEntry&& entry, const PricingMap& pricing);

// Reads many wire files with one JSON parser and one default model per root.
class WireFileReader {
public:
    WireFileReader();
    ~WireFileReader();
    WireFileReader(const WireFileReader&) = delete;
    WireFileReader& operator=(const WireFileReader&) = delete;

    meterly_core::Result<std::vector<KimiUsageEntry>> read(const paths::WireFile& file);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace meterly_adapter_kimi::parser

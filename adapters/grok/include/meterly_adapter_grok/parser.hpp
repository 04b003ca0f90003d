#pragma once
// The Grok session log: updates.jsonl holds one session update per line; each
// completed turn ("sessionUpdate" "turn_completed") carries the turn's usage,
// as one set of counts or split by model. summary.json names the session and
// its model. Each model's share of a turn becomes one entry.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_adapter_common/jsonl.hpp"
#include "meterly_adapter_grok/paths.hpp"
#include "meterly_core/date_utils.hpp"
#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_grok::parser {

using meterly_adapter_common::jsonl::error_code;
using meterly_adapter_common::jsonl::Number;
using meterly_adapter_common::jsonl::Object;
using meterly_core::date_utils::TimestampMs;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

// Counts that are not non-negative integers read as 0. In every record below a
// declared key written twice rejects the object, and a nested object that is
// neither an object nor null (or that is rejected) rejects the line. Texts are
// trimmed and borrowed from the parser until its next document; empty means absent.

struct GrokModelUsage {
    std::uint64_t input_tokens = 0;  // includes the cache reads and writes
    std::uint64_t output_tokens = 0;
    std::uint64_t cached_read_tokens = 0;
    std::uint64_t cache_creation_tokens = 0;
    std::uint64_t reasoning_tokens = 0;
    std::uint64_t total_tokens = 0;    // read, not used
    std::uint64_t cost_usd_ticks = 0;  // 10^-10 US dollars

    static error_code read(Object& object, GrokModelUsage& out);
};

struct GrokUsage {
    GrokModelUsage counts;
    // "modelUsage" sorted by model name (byte-wise). Every value must read as
    // GrokModelUsage and a model named twice rejects the line.
    std::optional<std::vector<std::pair<std::string_view, GrokModelUsage>>> model_usage;

    static error_code read(Object& object, GrokUsage& out);
};

struct GrokUpdate {
    std::string_view session_update;
    std::optional<GrokUsage> usage;

    static error_code read(Object& object, GrokUpdate& out);
};

struct GrokMeta {
    std::string_view event_id;
    std::optional<Number> agent_timestamp_ms;  // only a JSON number counts

    static error_code read(Object& object, GrokMeta& out);
};

struct GrokParams {
    std::string_view session_id;
    std::optional<GrokUpdate> update;
    std::optional<GrokMeta> meta;

    static error_code read(Object& object, GrokParams& out);
};

struct GrokUpdateLine {
    std::optional<Number> timestamp;  // seconds; only a JSON number counts
    std::optional<GrokParams> params;

    static error_code read(Object& object, GrokUpdateLine& out);
};

struct GrokSummaryInfo {
    std::string_view id;

    static error_code read(Object& object, GrokSummaryInfo& out);
};

struct GrokSummary {
    std::string_view current_model_id;
    std::optional<GrokSummaryInfo> info;

    static error_code read(Object& object, GrokSummary& out);
};

// The line's time in milliseconds: "agentTimestampMs" when it is a number of at
// least 1 (truncated), else "timestamp" in whole seconds of at least 1, times
// 1000, else 0. Values beyond the range are held at its largest value.
TimestampMs line_time_ms(const GrokUpdateLine& line);

// One (model name, counts) row per model of "modelUsage", in name order; without
// a non-empty "modelUsage", the usage itself under the default model, held in
// `single`.
using ModelUsageRow = std::pair<std::string_view, GrokModelUsage>;
std::span<const ModelUsageRow> model_usage_rows(const GrokUsage& usage, std::string_view default_model,
                                                ModelUsageRow& single);

// Names to price a model under: the name without a leading "[grok] ", trimmed,
// its "xai/" and "x-ai/" forms, then the same without a trailing "-build".
std::vector<std::string> pricing_candidates(std::string_view model);

// How every Grok call is priced: a reported cost above 0 is the cost; otherwise
// the catalog's cost under the model's candidates.
inline constexpr meterly_adapter_common::PricingRule kPricingRule{.reported_cost_wins = true};

// Each model's candidates, remembered per model, the one to price under first:
// the first that the catalog holds exactly, else the first it finds at all.
class ModelCandidates {
public:
    explicit ModelCandidates(const PricingMap& pricing) : pricing_(pricing) {}
    const std::vector<std::string>& of(std::string_view model);

private:
    const PricingMap& pricing_;
    meterly_adapter_common::CandidateMemo memo_;
};

// The entries of one session in line order; an error only when the updates file
// cannot be read.
meterly_core::Result<std::vector<LoadedEntry>> parse_session_files(const paths::GrokSessionFiles& files,
                                                                   const PricingMap& pricing);

// Reads many sessions with one JSON parser and one memo of model prices.
class SessionReader {
public:
    SessionReader(const PricingMap& pricing);
    ~SessionReader();
    SessionReader(const SessionReader&) = delete;
    SessionReader& operator=(const SessionReader&) = delete;

    meterly_core::Result<std::vector<LoadedEntry>> read(const paths::GrokSessionFiles& files);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace meterly_adapter_grok::parser

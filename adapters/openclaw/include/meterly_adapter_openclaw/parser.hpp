#pragma once
// The OpenClaw event record: one line of a session file, or the event text of
// one database row. Assistant messages with usage are the model calls; model
// changes ("model_change", or "custom" with "customType" "model-snapshot") name
// the model of the messages after them that name none.
//
// A line that is not one JSON object, or whose object repeats a declared key, is
// skipped. A message whose "usage" is not an object, or repeats a key, counts as
// no message; a "cost" that is not an object with a numeric "total" is no cost.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_adapter_common/event_usage.hpp"
#include "meterly_adapter_common/jsonl.hpp"
#include "meterly_adapter_common/pricing_candidates.hpp"
#include "meterly_core/date_utils.hpp"
#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_openclaw::parser {

using meterly_adapter_common::jsonl::error_code;
using meterly_adapter_common::jsonl::Object;
using meterly_adapter_common::jsonl::Value;
using meterly_core::date_utils::TimestampMs;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;
using meterly_core::types::SharedText;

// An event time as written: absent (missing or null), or present and converted
// (none when it is no usable time).
using EventTime = std::optional<std::optional<TimestampMs>>;

// Texts are borrowed from the parser (valid until it reads the next document);
// empty means absent. "usage" is shared with Pi (event_usage.hpp).
struct OpenClawMessage {
    std::string_view role;
    std::optional<meterly_adapter_common::jsonl::EventUsage> usage;
    EventTime timestamp;
    std::string_view model_id;
    std::string_view model;

    static error_code read(Object& object, OpenClawMessage& out);
};

struct OpenClawModelSource {
    std::string_view model_id;
    std::string_view model;

    static error_code read(Object& object, OpenClawModelSource& out);
};

struct OpenClawLine {
    std::string_view type;
    std::string_view custom_type;
    std::string_view id;
    std::optional<OpenClawModelSource> data;
    std::string_view model_id;
    std::string_view model;
    std::optional<OpenClawMessage> message;
    EventTime timestamp;

    static error_code read(Object& object, OpenClawLine& out);
};

// One model call, before pricing. Its texts view into the line it was read
// from and the reader's running model: it is used before the next line.
struct OpenClawEntry {
    SharedText session;
    TimestampMs timestamp_ms = 0;
    std::string_view model;
    std::uint64_t input = 0;
    std::uint64_t output = 0;
    std::uint64_t cache_read = 0;
    std::uint64_t cache_write = 0;
    std::uint64_t total_tokens = 0;
    std::uint64_t reasoning = 0;  // the part of the reported total not itemised
    std::optional<double> reported_cost_usd;
    std::string_view id;  // the event's own; empty: none
};

// The label under which a model is priced when the catalog lists it.
std::string model_label(std::string_view model);

// The model a model-change line names ("data" when present, else the line's own
// "modelId", else "model"); none for other lines and when it names none.
std::optional<std::string_view> model_change_source(const OpenClawLine& line);

// The time a message line carries: the message's own time, else the line's; a
// present but unusable message time does not fall back to the line's. None when
// the line is no message or the time is absent or unusable.
std::optional<TimestampMs> message_time(const OpenClawLine& line);

// The call of an assistant message with usage; none for every other line and for
// a message without tokens. `fallback` is the time of a message without one.
std::optional<OpenClawEntry> parse_transcript_message(const OpenClawLine& line, const SharedText& session,
                                                      std::optional<std::string_view> running_model,
                                                      TimestampMs fallback);

// A JSON value as an event time: a non-negative integer as milliseconds, a
// fraction truncated toward zero, a string as an RFC 3339 time; none otherwise.
meterly_adapter_common::jsonl::Read<std::optional<TimestampMs>> timestamp_from_value(Value value);

// The priced entry, with `id` as its id (empty: none). A reported cost is the
// cost, whatever its value, and then the model is not unpriced; otherwise the
// catalog prices the itemised counts (reasoning is reported, not billed) under
// the model's label when the catalog lists the label, else under the model.
// `candidates` remembers that choice per model.
LoadedEntry openclaw_entry_to_loaded_inner(const OpenClawEntry& entry, const PricingMap& pricing, std::string id,
                                           meterly_adapter_common::CandidateMemo& candidates);

// Reads the events of one session or database session in order, carrying the
// running model from one model change to the next message.
class TranscriptReader {
public:
    explicit TranscriptReader(const PricingMap& pricing) : pricing_(pricing) {}

    // Starts a session: no running model.
    void start_session() { running_model_.reset(); }

    // A model change updates the running model and gives nothing; an assistant
    // message with usage gives its call, under the id physical_id() gives (a
    // std::string, empty for none) when the event has none of its own, at the
    // time fallback() gives when it has no time of its own (asked only then).
    template <class Fallback, class PhysicalId>
    std::optional<LoadedEntry> add(const OpenClawLine& line, std::string_view session, Fallback&& fallback,
                                   PhysicalId&& physical_id) {
        if (is_model_change(line)) {
            if (const auto model = model_change_source(line)) running_model_ = std::string(*model);
            return std::nullopt;
        }
        const TimestampMs fallback_ms = line.message && !message_time(line) ? fallback() : 0;
        auto entry = parse_transcript_message(line, sessions_.of(session), running_model_, fallback_ms);
        if (!entry) return std::nullopt;
        std::string id = entry->id.empty() ? physical_id() : std::string(entry->id);
        return openclaw_entry_to_loaded_inner(*entry, pricing_, std::move(id), candidates_);
    }

    static bool is_model_change(const OpenClawLine& line);

private:
    const PricingMap& pricing_;
    std::optional<std::string> running_model_;
    meterly_adapter_common::SessionText sessions_;  // one text per run of a session's events
    meterly_adapter_common::CandidateMemo candidates_;
};

// The session of a session file: its name cut before the first ".jsonl" (the
// whole name when that stands at its start or is missing).
std::string session_of(const std::filesystem::path& path);

// Reads many session files with one JSON parser.
class SessionFileReader {
public:
    explicit SessionFileReader(const PricingMap& pricing) : transcripts_(pricing) {}

    // The entries of one session file in line order; an error when it cannot be read.
    meterly_core::Result<std::vector<LoadedEntry>> read(const std::filesystem::path& path);

private:
    TranscriptReader transcripts_;
    meterly_adapter_common::jsonl::Parser parser_;
};

// The entries of one session file, read by a reader of its own.
meterly_core::Result<std::vector<LoadedEntry>> parse_session_file(const std::filesystem::path& path,
                                                                  const PricingMap& pricing);

// The content identity: "openclaw", then the usage identity (session, time as
// RFC 3339 text with milliseconds, model, counts). Ids and costs are not part of it.
std::string migration_id(const LoadedEntry& entry);

}  // namespace meterly_adapter_openclaw::parser

/*
 * Turns OpenClaw transcript lines into priced usage entries. The read methods of OpenClawLine,
 * OpenClawMessage and OpenClawModelSource pick known keys out of a JSON object, each key tracked
 * in its own DeclaredFields slot. model_change_source, message_time and parse_transcript_message
 * reduce a line to an OpenClawEntry, and openclaw_entry_to_loaded_inner prices it, letting a
 * reported cost override the catalog. SessionFileReader walks a log file line by line, feeding
 * each line to a TranscriptReader that it resets per file, with the session named after the file.
 * migration_id builds the content identity that the loader uses to match entries.
 */
#include "meterly_adapter_openclaw/parser.hpp"

#include <algorithm>
#include <limits>

#include "meterly_adapter_common/borrowed_text.hpp"
#include "meterly_adapter_common/declared_field.hpp"
#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_adapter_common/file_time.hpp"
#include "meterly_adapter_common/jsonl_reader.hpp"
#include "meterly_adapter_common/physical_id.hpp"
#include "meterly_adapter_common/pricing_candidates.hpp"
#include "meterly_adapter_common/usage_identity.hpp"
#include "meterly_adapter_common/utf8_lossy.hpp"
#include "meterly_core/line_scan.hpp"
#include "meterly_core/saturating.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_openclaw::parser {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;
namespace jsonl = meterly_adapter_common::jsonl;
using jsonl::read_non_empty_text;
using meterly_core::types::SharedText;
using meterly_core::types::TokenUsage;

namespace {

// Stands in for a model with no name and for a session whose file name cannot be used.
constexpr std::string_view kUnknown = "unknown";
constexpr std::string_view kJsonl = ".jsonl";

// A cost that is present in the log takes precedence over a catalog price.
constexpr common::PricingRule kPricingRule{.reported_cost_wins = true};

// A time value: null or missing is absent.
error_code read_event_time(Value value, EventTime& out) {
    bool null = false;
    if (const error_code error = value.is_null().get(null); error || null) return error;
    auto time = timestamp_from_value(value);
    if (!time) return time.error();
    // A time that is present but unusable (such as a boolean or a negative number) is stored as an
    // empty inner value. out is still set, so it stops message_time from falling back to the
    // line's time.
    out.emplace(*time);
    return simdjson::SUCCESS;
}

}  // namespace

error_code OpenClawMessage::read(Object& object, OpenClawMessage& out) {
    // Each recognised key has a fixed slot index in seen, from 0 to 4.
    jsonl::DeclaredFields<5> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        if (key == "role") return seen.read<0>([&] { return read_non_empty_text(value, out.role); });
        if (key == "usage") return seen.read<1>([&] { return jsonl::read_event_usage(value, out.usage); });
        if (key == "timestamp") return seen.read<2>([&] { return read_event_time(value, out.timestamp); });
        if (key == "modelId") return seen.read<3>([&] { return read_non_empty_text(value, out.model_id); });
        if (key == "model") return seen.read<4>([&] { return read_non_empty_text(value, out.model); });
        return simdjson::SUCCESS;
    });
}

// Only the two model names are read; other keys are ignored.
error_code OpenClawModelSource::read(Object& object, OpenClawModelSource& out) {
    jsonl::DeclaredFields<2> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        if (key == "modelId") return seen.read<0>([&] { return read_non_empty_text(value, out.model_id); });
        if (key == "model") return seen.read<1>([&] { return read_non_empty_text(value, out.model); });
        return simdjson::SUCCESS;
    });
}

error_code OpenClawLine::read(Object& object, OpenClawLine& out) {
    // Eight slots, one for each key handled below.
    jsonl::DeclaredFields<8> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        if (key == "type") return seen.read<0>([&] { return read_non_empty_text(value, out.type); });
        if (key == "customType") {
            return seen.read<1>([&] { return read_non_empty_text(value, out.custom_type); });
        }
        if (key == "id") return seen.read<2>([&] { return read_non_empty_text(value, out.id); });
        // "data" holds the model source of a model-snapshot line.
        if (key == "data") {
            return seen.read<3>(
                [&] { return jsonl::assign(out.data, jsonl::lenient_object<OpenClawModelSource>(value)); });
        }
        if (key == "modelId") return seen.read<4>([&] { return read_non_empty_text(value, out.model_id); });
        if (key == "model") return seen.read<5>([&] { return read_non_empty_text(value, out.model); });
        if (key == "message") {
            return seen.read<6>(
                [&] { return jsonl::assign(out.message, jsonl::lenient_object<OpenClawMessage>(value)); });
        }
        if (key == "timestamp") return seen.read<7>([&] { return read_event_time(value, out.timestamp); });
        return simdjson::SUCCESS;
    });
}

// A string is parsed as a timestamp text. A number becomes milliseconds: an unsigned value above
// the TimestampMs maximum is absent, any negative integer is absent, and a float goes through
// saturating_f64_to_i64 and is absent if the result is below 0 (e.g. -3.5). Other JSON types give
// an absent time without an error.
jsonl::Read<std::optional<TimestampMs>> timestamp_from_value(Value value) {
    simdjson::ondemand::json_type type;
    if (const error_code error = value.type().get(type)) return std::unexpected(error);
    if (type == simdjson::ondemand::json_type::string) {
        std::string_view text;
        if (const error_code error = value.get_string().get(text)) return std::unexpected(error);
        return meterly_core::date_utils::parse_ts_timestamp(text);
    }
    if (type != simdjson::ondemand::json_type::number) return std::optional<TimestampMs>{};
    auto number = jsonl::read_number(value);
    if (!number) return std::unexpected(number.error());
    switch (number->kind) {
        case jsonl::Number::Kind::unsigned_integer:
            if (number->u > static_cast<std::uint64_t>(std::numeric_limits<TimestampMs>::max())) return std::nullopt;
            return static_cast<TimestampMs>(number->u);
        case jsonl::Number::Kind::negative_integer:
            return std::optional<TimestampMs>{};
        case jsonl::Number::Kind::floating: {
            const TimestampMs truncated = meterly_core::saturating_f64_to_i64(number->d);
            if (truncated < 0) return std::optional<TimestampMs>{};
            return truncated;
        }
    }
    return std::optional<TimestampMs>{};
}

// The label "[openclaw] " plus the model, e.g. "[openclaw] gpt-x", is tried first when looking up
// a price.
std::string model_label(std::string_view model) { return "[openclaw] " + std::string(model); }

// A model change comes in two forms: a "model_change" line, or a "custom" line whose customType is
// "model-snapshot".
bool TranscriptReader::is_model_change(const OpenClawLine& line) {
    return line.type == "model_change" || (line.type == "custom" && line.custom_type == "model-snapshot");
}

std::optional<std::string_view> model_change_source(const OpenClawLine& line) {
    if (!TranscriptReader::is_model_change(line)) return std::nullopt;
    std::string_view model_id = line.model_id;
    std::string_view model = line.model;
    // When "data" is present, both of its names replace the top-level ones, even if they are
    // empty. The top-level names are then never consulted.
    if (line.data) {
        model_id = line.data->model_id;
        model = line.data->model;
    }
    // modelId is preferred over model; if both are empty, the line names no model.
    if (!model_id.empty()) return model_id;
    if (!model.empty()) return model;
    return std::nullopt;
}

std::optional<TimestampMs> message_time(const OpenClawLine& line) {
    if (!line.message) return std::nullopt;
    // The message's own time wins whenever it is set, even if it is unusable; the line's time is
    // used only when the message has none.
    const EventTime& time = line.message->timestamp ? line.message->timestamp : line.timestamp;
    if (time && *time) return **time;
    return std::nullopt;
}

std::optional<OpenClawEntry> parse_transcript_message(const OpenClawLine& line, const SharedText& session,
                                                      std::optional<std::string_view> running_model,
                                                      TimestampMs fallback) {
    // Only assistant messages that carry usage are counted.
    if (line.type != "message" || !line.message || line.message->role != "assistant" || !line.message->usage) {
        return std::nullopt;
    }
    const OpenClawMessage& message = *line.message;
    const jsonl::EventUsage& usage = *message.usage;
    const common::TokenCounts counts = usage.adjusted_counts();
    // A call whose adjusted counts are all zero gives no entry.
    if (counts.all_zero()) return std::nullopt;

    const TimestampMs timestamp_ms = message_time(line).value_or(fallback);

    // The model comes from the message's modelId, then its model, then the running model from the
    // last model change, and finally "unknown".
    std::string_view model = kUnknown;
    if (!message.model_id.empty()) {
        model = message.model_id;
    } else if (!message.model.empty()) {
        model = message.model;
    } else if (running_model) {
        model = *running_model;
    }

    OpenClawEntry entry;
    entry.session = session;
    entry.timestamp_ms = timestamp_ms;
    entry.model = model;
    entry.input = counts.input;
    entry.output = counts.output;
    entry.cache_read = counts.cache_read;
    entry.cache_write = counts.cache_write;
    // The total is the larger of the summed counts and the reported total, e.g. a sum of 150
    // against a reported 120 gives 150.
    entry.total_tokens = std::max(counts.sum(), usage.total_tokens);
    entry.reasoning = counts.reasoning;
    entry.reported_cost_usd = usage.cost;
    entry.id = line.id;
    return entry;
}

LoadedEntry openclaw_entry_to_loaded_inner(const OpenClawEntry& entry, const PricingMap& pricing, std::string id,
                                           common::CandidateMemo& candidates) {
    common::Call call;
    call.counts = {.input = entry.input,
                   .output = entry.output,
                   .cache_write = entry.cache_write,
                   .cache_read = entry.cache_read,
                   .reasoning = entry.reasoning};
    call.pricing_usage = TokenUsage{.input_tokens = entry.input,
                                    .output_tokens = entry.output,
                                    .cache_creation_input_tokens = entry.cache_write,
                                    .cache_read_input_tokens = entry.cache_read};
    call.model = std::string(entry.model);
    call.id = std::move(id);
    call.session = entry.session;
    call.timestamp_ms = entry.timestamp_ms;
    call.pricing_time = entry.timestamp_ms;
    call.reported_cost = entry.reported_cost_usd;
    // The result is memoised per model. The single candidate name comes from exact_name_or, which
    // is given the labelled name and the bare model.
    const std::vector<std::string>& names = candidates.of(entry.model, [&] {
        return std::vector<std::string>{
            std::string(common::exact_name_or(pricing, model_label(entry.model), entry.model))};
    });
    // With a reported cost the catalog is not asked: a cost above 0 wins, one of
    // 0 or below is kept as recorded (the content key holds it).
    LoadedEntry loaded =
        common::build_entry(std::move(call), names, entry.reported_cost_usd ? nullptr : &pricing, kPricingRule);
    // The reported cost is written back as is, so it also holds a cost of 0 or below.
    if (entry.reported_cost_usd) loaded.cost_usd = *entry.reported_cost_usd;
    return loaded;
}

// The session is the file name cut at its first ".jsonl", e.g. "abc.jsonl.reset.7" gives "abc". A
// name that starts with ".jsonl" or contains none is kept whole. An empty name, ".", ".." or a
// name that is not UTF-8 gives "unknown".
std::string session_of(const fs::path& path) {
    const std::string name = path.filename().native();
    if (name.empty() || name == "." || name == ".." || !meterly_core::utils::is_valid_utf8(name)) {
        return std::string(kUnknown);
    }
    const std::size_t cut = name.find(kJsonl);
    if (cut == std::string::npos || cut == 0) return name;
    return name.substr(0, cut);
}

meterly_core::Result<std::vector<LoadedEntry>> SessionFileReader::read(const fs::path& path) {
    const std::string session = session_of(path);
    // The file's modification time is only read when some entry lacks a time of its own; if it is
    // unavailable, the fallback is 0.
    common::FileTimeOnDemand file_time(path, common::MtimeOverflow::fail);
    // A line is only considered when it contains one of these quoted words, since only model
    // changes and usage lines can matter.
    static const auto kCandidate =
        meterly_core::line_scan::LinePrefilter::any({"\"model_change\"", "\"model-snapshot\"", "\"usage\""});
    const std::string displayed = common::utf8_lossy(path.native());
    // Resetting per file keeps a model set in one log from applying to the next.
    transcripts_.start_session();
    std::vector<LoadedEntry> entries;
    auto read =
        jsonl::read_records<OpenClawLine>(path, &kCandidate, parser_, [&](OpenClawLine&& line, std::size_t index) {
            auto entry = transcripts_.add(
                line, session, [&] { return file_time.get_or(0); },
                [&] { return common::physical_id_from_display(displayed, index); });
            if (entry) entries.push_back(std::move(*entry));
        });
    // A read error fails the whole file, and the entries gathered before it are discarded.
    if (!read) return std::unexpected(std::move(read.error()));
    return entries;
}

// A fresh reader per call, so no transcript state or buffers are shared between calls.
meterly_core::Result<std::vector<LoadedEntry>> parse_session_file(const fs::path& path, const PricingMap& pricing) {
    return SessionFileReader(pricing).read(path);
}

// The identity is "openclaw:" followed by the usage identity, which includes the timestamp
// formatted as RFC 3339 with milliseconds.
std::string migration_id(const LoadedEntry& entry) {
    std::string id;
    id.reserve(128);  // the usual identity, grown once at most
    id.append("openclaw:");
    common::append_usage_identity(id, entry, meterly_core::date_utils::format_rfc3339_millis(entry.timestamp_ms));
    return id;
}

}  // namespace meterly_adapter_openclaw::parser

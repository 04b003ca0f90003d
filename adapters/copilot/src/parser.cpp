/*
 * Turns the two Copilot log formats into CopilotUsageEntry values. In a telemetry file, every
 * record with attributes adds to a per-trace context (the first model met and the session of
 * highest rank). Records of one of the four classes that carry usage also become Candidates, whose
 * texts are copied into the reader's arena. Once the whole file is read, CandidateSets drops the
 * candidates that a lower class already reports under the same trace or response id. The rest
 * become entries, with a missing model or session taken from the trace context and a key built
 * from the class. In a session-state file, start and resume events decide the chain, and each
 * usable shutdown event yields one entry per model; both readers reuse the member parser and
 * arena.
 */
#include "meterly_adapter_copilot/parser.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "meterly_adapter_common/borrowed_text.hpp"
#include "meterly_adapter_common/declared_field.hpp"
#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_adapter_common/file_time.hpp"
#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/jsonl_reader.hpp"
#include "meterly_adapter_common/path_components.hpp"
#include "meterly_core/decimal.hpp"
#include "meterly_core/line_scan.hpp"
#include "meterly_core/saturating.hpp"
#include "meterly_core/string_map.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_copilot::parser {

namespace fs = std::filesystem;
namespace jsonl = meterly_adapter_common::jsonl;
using jsonl::error_code;
using jsonl::Object;
using jsonl::Read;
using jsonl::Value;
using meterly_core::saturating_add;
using meterly_core::saturating_sub;
using meterly_core::saturating_sum;
using simdjson::ondemand::json_type;

namespace {

// A value as a count: a non-negative integer, or a string of decimal digits
// with an optional leading "+" (trimmed); none for everything else.
Read<std::optional<std::uint64_t>> number_value(Value value);

// A string that is not blank, trimmed; none otherwise.
Read<std::optional<std::string_view>> attr_string(Value value);

// Trims, then drops a "-1m-internal" or "-1m" suffix.
std::string_view normalize_copilot_model(std::string_view model);

// Session candidates among the attributes, by rank (see best_session_attr).
constexpr std::size_t kSessionAttributes = 6;

// The attributes a record's usage is read from. Texts are trimmed, borrowed
// from the parser, and empty when absent or blank. A repeated attribute keeps
// its last value.
struct CopilotAttributes {
    std::string_view operation_name;                            // "gen_ai.operation.name"
    std::string_view event_name;                                // "event.name"
    std::string_view response_id;                               // "gen_ai.response.id"
    std::string_view response_model;                            // "gen_ai.response.model"
    std::string_view request_model;                             // "gen_ai.request.model"
    // Filled by position in kSessionRanks; the last slot, gen_ai.response.id, also sets
    // response_id.
    std::array<std::string_view, kSessionAttributes> sessions;  // in rank-table order
    // Of cache_write and cache_creation, and of total and total_count, the first one that is
    // nonzero is used.
    std::optional<std::uint64_t> input, output, cache_read, cache_write, cache_creation, total, total_count;
    // turn_index is preferred over chat_turn_index; only agent-turn keys use them.
    std::optional<std::uint64_t> turn_index, chat_turn_index;
};

// One telemetry line. "attributes" must be an object or null, else the line is
// invalid; a declared key written twice invalidates it too. null counts as
// absent throughout.
struct CopilotRecord {
    // Set only when "attributes" is an object; a record without it yields neither a trace context
    // nor a candidate.
    bool has_attributes = false;
    CopilotAttributes attributes;
    std::optional<std::string_view> type;   // when "type" is a string, as written
    std::string_view name;                  // trimmed; empty when absent or blank
    std::string_view trace_id;              // "traceId", else that of "spanContext" (trimmed)
    std::string_view span_id;               // "spanId", else that of "spanContext" (trimmed)
    bool has_span_id_field = false;         // top-level "spanId" is a non-blank string
    bool has_trace_id_field = false;        // top-level "traceId" is a non-blank string
    bool has_span_timing = false;           // "startTime", "endTime", "duration" or "kind" present
    std::optional<TimestampMs> array_time;  // first usable [s, ns] of endTime, startTime, hrTime, _hrTime, time
    std::optional<std::uint64_t> timestamp, observed_timestamp, time_unix_nano;
    std::string_view body;  // "body", else "_body" (trimmed, non-blank)

    static error_code read(Object& object, CopilotRecord& out);
};

bool is_span_record(const CopilotRecord& record);
std::optional<std::string_view> trace_id_from_record(const CopilotRecord& record);

// The session attribute of the highest rank (the last one met among equals),
// with its rank (3, 2 or 1).
std::optional<std::pair<std::string_view, int>> best_session_attr(const CopilotAttributes& attributes);

// "gen_ai.response.model", else "gen_ai.request.model", normalized.
std::optional<std::string_view> first_non_empty_model_attr(const CopilotAttributes& attributes);

// The class of a record: 0 chat span, 1 inference event, 2 agent-turn event,
// 3 invoke-agent span; none for every other record.
std::optional<int> record_class(const CopilotRecord& record);

// Which classes a file's candidates were seen with, per trace id and response id.
class CandidateSets {
public:
    // Only classes 0 to 2 are kept, since class 3 is never the lower class of another; empty ids
    // are not stored.
    void add(int cls, std::string_view trace_id, std::string_view response_id);
    // Class 0 always; class k when no lower class shares its trace or response id.
    bool should_emit_candidate(int cls, std::string_view trace_id, std::string_view response_id) const;

private:
    // Views into texts that outlive the sets.
    std::array<std::unordered_set<std::string_view>, 3> traces_;
    std::array<std::unordered_set<std::string_view>, 3> responses_;
};

// Upper clamp for times converted from [seconds, nanoseconds].
constexpr TimestampMs kMaxMs = std::numeric_limits<TimestampMs>::max();

// Session attributes with their ranks, in the order they are weighed.
constexpr std::array<std::pair<std::string_view, int>, kSessionAttributes> kSessionRanks = {{
    {"gen_ai.conversation.id", 3},
    {"copilot_chat.session_id", 3},
    {"copilot_chat.chat_session_id", 3},
    {"session.id", 3},
    {"github.copilot.interaction_id", 2},
    {"gen_ai.response.id", 1},
}};

// The JSON type of a value, or the parser's error.
Read<json_type> type_of(Value value) {
    json_type type = json_type::null;
    if (const error_code error = value.type().get(type)) return std::unexpected(error);
    return type;
}

// Null, blank and non-string values all store an empty text, so a repeated key with such a value
// clears an earlier text.
error_code set_text(Value value, std::string_view& out) {
    auto text = attr_string(value);
    if (!text) return text.error();
    out = text->value_or(std::string_view{});
    return simdjson::SUCCESS;
}

// Stores number_value's result through jsonl::assign; a read error is passed up.
error_code set_count(Value value, std::optional<std::uint64_t>& out) { return jsonl::assign(out, number_value(value)); }

// null counts as absent (has_attributes stays false), any other non-object invalidates the line,
// and inside the object only the listed prefixes and names are looked at.
error_code read_attributes(Value value, CopilotRecord& out) {
    const auto type = type_of(value);
    if (!type) return type.error();
    if (*type == json_type::null) return simdjson::SUCCESS;
    if (*type != json_type::object) return jsonl::kInvalidRecord;
    Object object;
    if (const error_code error = value.get_object().get(object)) return error;
    out.has_attributes = true;
    CopilotAttributes& a = out.attributes;
    return jsonl::for_each_field(object, [&](std::string_view key, Value field) -> error_code {
        // Keys outside these prefixes and names are skipped without their values being read.
        if (!key.starts_with("gen_ai.") && !key.starts_with("copilot_chat.") && key != "event.name" &&
            key != "session.id" && key != "turn.index" && key != "github.copilot.interaction_id") {
            return simdjson::SUCCESS;
        }
        // Session attributes are stored by their position in kSessionRanks, which
        // best_session_attr weighs later.
        for (std::size_t i = 0; i < kSessionRanks.size(); ++i) {
            if (key == kSessionRanks[i].first) {
                if (const error_code error = set_text(field, a.sessions[i])) return error;
                // gen_ai.response.id, the last entry of the table, serves both as the rank-1
                // session candidate and as the response id used for suppression and keys.
                if (i + 1 == kSessionRanks.size()) a.response_id = a.sessions[i];
                return simdjson::SUCCESS;
            }
        }
        if (key == "gen_ai.operation.name") return set_text(field, a.operation_name);
        if (key == "event.name") return set_text(field, a.event_name);
        if (key == "gen_ai.response.model") return set_text(field, a.response_model);
        if (key == "gen_ai.request.model") return set_text(field, a.request_model);
        if (key == "gen_ai.usage.input_tokens") return set_count(field, a.input);
        if (key == "gen_ai.usage.output_tokens") return set_count(field, a.output);
        if (key == "gen_ai.usage.cache_read.input_tokens") return set_count(field, a.cache_read);
        if (key == "gen_ai.usage.cache_write.input_tokens") return set_count(field, a.cache_write);
        if (key == "gen_ai.usage.cache_creation.input_tokens") return set_count(field, a.cache_creation);
        if (key == "gen_ai.usage.total_tokens") return set_count(field, a.total);
        if (key == "gen_ai.usage.total.token_count") return set_count(field, a.total_count);
        if (key == "turn.index") return set_count(field, a.turn_index);
        if (key == "copilot_chat.turn.index") return set_count(field, a.chat_turn_index);
        return simdjson::SUCCESS;
    });
}

// [seconds, nanoseconds] as milliseconds; none for another shape or an overflow.
Read<std::optional<TimestampMs>> seconds_and_nanos(Value value) {
    simdjson::ondemand::array array;
    if (const error_code error = value.get_array().get(array)) {
        // A value that is not an array means no time, not an error.
        if (error == simdjson::INCORRECT_TYPE) return std::optional<TimestampMs>{};
        return std::unexpected(error);
    }
    std::array<std::optional<std::uint64_t>, 2> parts;
    std::size_t count = 0;
    for (auto element : array) {
        Value item;
        if (const error_code error = std::move(element).get(item)) return std::unexpected(error);
        // Only the first two elements are parsed, but every element is counted, so an array of
        // three is rejected below.
        if (count < parts.size()) {
            auto part = number_value(item);
            if (!part) return std::unexpected(part.error());
            parts[count] = *part;
        }
        ++count;
    }
    if (count != 2 || !parts[0] || !parts[1]) return std::optional<TimestampMs>{};
    const std::uint64_t seconds = *parts[0];
    if (seconds > std::numeric_limits<std::uint64_t>::max() / 1000) return std::optional<TimestampMs>{};
    const std::uint64_t ms = seconds * 1000;
    const std::uint64_t extra = *parts[1] / 1000000;
    if (ms > std::numeric_limits<std::uint64_t>::max() - extra) return std::optional<TimestampMs>{};
    // Example: [1700000000, 250000000] gives 1700000000000 plus 250, that is 1700000000250 ms.
    const std::uint64_t sum = ms + extra;
    // A sum beyond TimestampMs's range clamps to kMaxMs instead of failing.
    return std::optional<TimestampMs>(sum > static_cast<std::uint64_t>(kMaxMs) ? kMaxMs
                                                                               : static_cast<TimestampMs>(sum));
}

// Whether a value is anything but null; a type error is passed out through error and counts as not
// present.
bool present(Value value, error_code& error) {
    const auto type = type_of(value);
    if (!type) {
        error = type.error();
        return false;
    }
    return *type != json_type::null;
}

// "spanContext": its trace and span ids (a repeated key keeps its last value).
error_code read_span_context(Value value, std::string_view& trace_id, std::string_view& span_id) {
    Object object;
    if (const error_code error = value.get_object().get(object)) {
        // A "spanContext" that is not an object is ignored.
        return error == simdjson::INCORRECT_TYPE ? simdjson::SUCCESS : error;
    }
    return jsonl::for_each_field(object, [&](std::string_view key, Value field) -> error_code {
        if (key == "traceId") return set_text(field, trace_id);
        if (key == "spanId") return set_text(field, span_id);
        return simdjson::SUCCESS;
    });
}

// The time of a record by magnitude: seconds, milliseconds, microseconds or nanoseconds.
TimestampMs time_from_magnitude(std::uint64_t n) {
    // Example: 1700000000 is below 10^11 and so is read as seconds, giving 1700000000000;
    // 1700000000000 is kept as milliseconds; 1700000000000000 is read as microseconds and divided
    // by 1000; 1700000000000000000 is read as nanoseconds and divided by 10^6.
    std::uint64_t ms = 0;
    if (n < 100'000'000'000ULL) {
        // n below 10^11 times 1000 stays far below 2^64, so this cannot wrap.
        ms = n * 1000;
    } else if (n < 100'000'000'000'000ULL) {
        ms = n;
    } else if (n < 100'000'000'000'000'000ULL) {
        ms = n / 1000;
    } else {
        ms = n / 1'000'000;
    }
    return static_cast<TimestampMs>(ms);
}

// The first time a record offers: a [seconds, nanoseconds] array, then timestamp and then
// observedTimestamp by magnitude, then timeUnixNano as nanoseconds; fallback is called only when
// none of these gives a time.
template <class Fallback>
TimestampMs record_time(const CopilotRecord& record, Fallback&& fallback) {
    if (record.array_time) return *record.array_time;
    if (record.timestamp) return time_from_magnitude(*record.timestamp);
    if (record.observed_timestamp) return time_from_magnitude(*record.observed_timestamp);
    // A zero timeUnixNano counts as absent, while a zero in the other fields is used as a time.
    if (record.time_unix_nano && *record.time_unix_nano != 0) {
        return static_cast<TimestampMs>(*record.time_unix_nano / 1'000'000);
    }
    return fallback();
}

// A text kept for the rest of the file: an offset into the file's arena.
struct TextRef {
    // Offsets stay valid while arena_ grows, whereas views into a std::string would be invalidated
    // when append reallocates; present tells an absent text from a kept empty one.
    std::size_t offset = 0;
    std::size_t size = 0;
    bool present = false;
};

// Gathered from every record with attributes in a trace, whether or not that record is a
// candidate; rank stays 0 until a session is found.
struct TraceContext {
    TextRef model;
    TextRef session;
    int rank = 0;
};

// A record that yields usage, before suppression and the trace contexts.
struct Candidate {
    // The record's class from record_class, 0 to 3.
    int cls = 0;
    // The position of the record among all records handed to the callback, not only among
    // candidates; keys without ids use it.
    std::size_t index = 0;
    TextRef trace_id, span_id, response_id, model, session;
    std::optional<std::uint64_t> turn;
    TimestampMs timestamp_ms = 0;
    std::uint64_t input = 0, output = 0, cache_write = 0, cache_read = 0, remainder = 0;
};

// A JSON number counts only when it reads as an unsigned integer, so negatives and fractions give
// none; a string is trimmed and then parsed as decimal digits.
Read<std::optional<std::uint64_t>> number_value(Value value) {
    const auto type = type_of(value);
    if (!type) return std::unexpected(type.error());
    if (*type == json_type::number) {
        const auto number = jsonl::read_number(value);
        if (!number) return std::unexpected(number.error());
        if (number->kind != jsonl::Number::Kind::unsigned_integer) return std::optional<std::uint64_t>{};
        return std::optional<std::uint64_t>(number->u);
    }
    if (*type == json_type::string) {
        std::string_view text;
        if (const error_code error = value.get_string().get(text)) return std::unexpected(error);
        return meterly_core::utils::parse_unsigned_decimal(meterly_core::utils::trim_unicode_whitespace(text));
    }
    return std::optional<std::uint64_t>{};
}

Read<std::optional<std::string_view>> attr_string(Value value) { return jsonl::non_empty_string_view(value); }

std::string_view normalize_copilot_model(std::string_view model) {
    model = meterly_core::utils::trim_unicode_whitespace(model);
    if (model.ends_with("-1m-internal")) {
        // 12 and 3 are the lengths of the two suffixes; for example " x-1m-internal " becomes "x",
        // and only one suffix is removed.
        model.remove_suffix(12);
    } else if (model.ends_with("-1m")) {
        model.remove_suffix(3);
    }
    return model;
}

// Each known key has its own slot in seen, 0 to 17, so a second occurrence of any of them
// invalidates the line. The derived fields are set only after every key has been read, so the
// order of keys in the line does not matter.
error_code CopilotRecord::read(Object& object, CopilotRecord& out) {
    jsonl::DeclaredFields<18> seen;
    std::string_view context_trace_id;
    std::string_view context_span_id;
    std::array<std::optional<TimestampMs>, 5> times;  // endTime, startTime, hrTime, _hrTime, time
    std::string_view body;
    std::string_view underscore_body;
    // endTime, startTime, duration and kind mark a span by being present and not null, whatever
    // their value.
    const auto span_timing = [&](Value value) {
        error_code e = simdjson::SUCCESS;
        if (present(value, e)) out.has_span_timing = true;
        return e;
    };
    error_code error = jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        if (key == "attributes") return seen.read<0>([&] { return read_attributes(value, out); });
        if (key == "type") return seen.read<1>([&] { return jsonl::assign(out.type, jsonl::string_view_of(value)); });
        if (key == "name") return seen.read<2>([&] { return set_text(value, out.name); });
        if (key == "traceId") return seen.read<3>([&] { return set_text(value, out.trace_id); });
        if (key == "spanId") return seen.read<4>([&] { return set_text(value, out.span_id); });
        if (key == "spanContext")
            return seen.read<5>([&] { return read_span_context(value, context_trace_id, context_span_id); });
        if (key == "endTime") {
            return seen.read<6>([&] {
                if (const error_code e = span_timing(value)) return e;
                return jsonl::assign(times[0], seconds_and_nanos(value));
            });
        }
        if (key == "startTime") {
            return seen.read<7>([&] {
                if (const error_code e = span_timing(value)) return e;
                return jsonl::assign(times[1], seconds_and_nanos(value));
            });
        }
        if (key == "hrTime") return seen.read<8>([&] { return jsonl::assign(times[2], seconds_and_nanos(value)); });
        if (key == "_hrTime") return seen.read<9>([&] { return jsonl::assign(times[3], seconds_and_nanos(value)); });
        if (key == "time") return seen.read<10>([&] { return jsonl::assign(times[4], seconds_and_nanos(value)); });
        if (key == "timestamp") return seen.read<11>([&] { return set_count(value, out.timestamp); });
        if (key == "observedTimestamp") return seen.read<12>([&] { return set_count(value, out.observed_timestamp); });
        if (key == "timeUnixNano") return seen.read<13>([&] { return set_count(value, out.time_unix_nano); });
        if (key == "duration") return seen.read<14>([&] { return span_timing(value); });
        if (key == "kind") return seen.read<15>([&] { return span_timing(value); });
        if (key == "body") return seen.read<16>([&] { return set_text(value, body); });
        if (key == "_body") return seen.read<17>([&] { return set_text(value, underscore_body); });
        return simdjson::SUCCESS;
    });
    if (error) return error;
    // These record the top-level ids before spanContext fills the gaps, so is_span_record sees
    // only ids written at the top level.
    out.has_trace_id_field = !out.trace_id.empty();
    out.has_span_id_field = !out.span_id.empty();
    if (out.trace_id.empty()) out.trace_id = context_trace_id;
    if (out.span_id.empty()) out.span_id = context_span_id;
    // Takes the first usable time in the fixed order endTime, startTime, hrTime, _hrTime, time,
    // not in the order the keys appear.
    for (const auto& time : times) {
        if (time) {
            out.array_time = time;
            break;
        }
    }
    // A blank or absent "body" falls back to "_body".
    out.body = body.empty() ? underscore_body : body;
    return simdjson::SUCCESS;
}

// A string "type" decides on its own; otherwise a record needs a name and at least one of a
// top-level id or a span-timing key to count as a span.
bool is_span_record(const CopilotRecord& record) {
    if (record.type) return *record.type == "span";
    if (record.name.empty()) return false;
    return record.has_span_id_field || record.has_trace_id_field || record.has_span_timing;
}

std::optional<std::string_view> trace_id_from_record(const CopilotRecord& record) {
    if (record.trace_id.empty()) return std::nullopt;
    return record.trace_id;
}

std::optional<std::pair<std::string_view, int>> best_session_attr(const CopilotAttributes& attributes) {
    std::optional<std::pair<std::string_view, int>> best;
    for (std::size_t i = 0; i < kSessionRanks.size(); ++i) {
        if (attributes.sessions[i].empty()) continue;
        // Ties go to the later table entry because of >=: with both gen_ai.conversation.id and
        // session.id set, session.id wins, and github.copilot.interaction_id (rank 2) wins only
        // when no rank-3 attribute is set.
        if (!best || kSessionRanks[i].second >= best->second) best = {attributes.sessions[i], kSessionRanks[i].second};
    }
    return best;
}

std::optional<std::string_view> first_non_empty_model_attr(const CopilotAttributes& attributes) {
    if (!attributes.response_model.empty()) return normalize_copilot_model(attributes.response_model);
    if (!attributes.request_model.empty()) return normalize_copilot_model(attributes.request_model);
    return std::nullopt;
}

// Spans can only be class 0 or 3, and other records only 1 or 2. Each class matches by attribute
// or by a name or body prefix, and the chat test comes before the invoke_agent test, so a span
// that matches both is class 0.
std::optional<int> record_class(const CopilotRecord& record) {
    if (!record.has_attributes) return std::nullopt;
    const bool span = is_span_record(record);
    const CopilotAttributes& a = record.attributes;
    if (span && (a.operation_name == "chat" || record.name.starts_with("chat "))) return 0;
    if (!span &&
        (a.event_name == "gen_ai.client.inference.operation.details" || record.body.starts_with("GenAI inference:"))) {
        return 1;
    }
    if (!span && (a.event_name == "copilot_chat.agent.turn" || record.body.starts_with("copilot_chat.agent.turn"))) {
        return 2;
    }
    if (span && (a.operation_name == "invoke_agent" || record.name.starts_with("invoke_agent "))) return 3;
    return std::nullopt;
}

void CandidateSets::add(int cls, std::string_view trace_id, std::string_view response_id) {
    if (cls < 0 || cls > 2) return;
    if (!trace_id.empty()) traces_[cls].insert(trace_id);
    if (!response_id.empty()) responses_[cls].insert(response_id);
}

// For class 0 the loop never runs, so it is always emitted. Example: of a chat span and an
// invoke-agent span that share trace id T, the second is dropped because T is in traces_[0]; an
// agent-turn event that shares only a response id with an inference event is dropped the same way.
bool CandidateSets::should_emit_candidate(int cls, std::string_view trace_id, std::string_view response_id) const {
    const auto holds = [](const std::unordered_set<std::string_view>& set, std::string_view id) {
        return !id.empty() && set.contains(id);
    };
    // std::min keeps the index within the three sets.
    for (int lower = 0; lower < std::min(cls, 3); ++lower) {
        if (holds(traces_[lower], trace_id) || holds(responses_[lower], response_id)) return false;
    }
    return true;
}

}  // namespace

// Works in two passes: parsing gathers the trace contexts and the candidates, then suppression and
// the building of entries follow. Suppression needs every candidate of the file, so a lower-class
// record later in the file still hides an earlier higher-class one.
meterly_core::Result<std::vector<CopilotUsageEntry>> FileReader::parse_otel_file(const fs::path& path) {
    // A record without a time of its own takes the file's modification time, else now.
    meterly_adapter_common::FileTimeOnDemand file_time(path);
    // Evaluated only when record_time finds no time in the record itself.
    const auto fallback = [&] { return file_time.get([] { return meterly_core::date_utils::utc_now(); }); };

    // Texts of the previous file are discarded; every TextRef below refers to this file's texts.
    arena_.clear();
    const auto keep = [&](std::optional<std::string_view> text) {
        if (!text) return TextRef{};
        TextRef ref{arena_.size(), text->size(), true};
        arena_.append(*text);
        return ref;
    };
    const auto view = [&](TextRef ref) { return std::string_view(arena_).substr(ref.offset, ref.size); };

    meterly_core::StringMap<TraceContext> contexts;
    std::vector<Candidate> candidates;
    std::size_t index = 0;
    // Lines are prefiltered on the quoted text "attributes", since a record without that key has
    // no attributes and yields nothing.
    static const meterly_core::line_scan::LinePrefilter prefilter =
        meterly_core::line_scan::LinePrefilter::all({"\"attributes\""});
    auto read = jsonl::read_records<CopilotRecord>(path, &prefilter, parser_, [&](CopilotRecord&& record) {
        // Every record takes an index, even one dropped below, so the indexes follow record order
        // in the file.
        const std::size_t record_index = index++;
        if (!record.has_attributes) return;
        const CopilotAttributes& a = record.attributes;
        const auto trace_id = trace_id_from_record(record);
        const auto model = first_non_empty_model_attr(a);
        const auto session = best_session_attr(a);
        // Contexts gather from every record with attributes, candidate or not, so a chat span
        // without a model can take the model of another record of its trace.
        if (trace_id) {
            auto it = contexts.find(*trace_id);
            // The map keeps its own std::string key, since the record's texts are borrowed from
            // the parser.
            if (it == contexts.end()) it = contexts.emplace(std::string(*trace_id), TraceContext{}).first;
            TraceContext& context = it->second;
            // The first model stays; a session is replaced only by a strictly higher rank, so
            // among records of equal rank the first one stays.
            if (!context.model.present && model) context.model = keep(model);
            if (session && session->second > context.rank) {
                context.session = keep(session->first);
                context.rank = session->second;
            }
        }

        const auto cls = record_class(record);
        if (!cls) return;
        const std::uint64_t input = a.input.value_or(0);
        std::uint64_t output = a.output.value_or(0);
        const std::uint64_t cache_read = a.cache_read.value_or(0);
        const std::uint64_t cache_write =
            a.cache_write.value_or(0) != 0 ? *a.cache_write : a.cache_creation.value_or(0);
        const std::uint64_t total = a.total.value_or(0) != 0 ? *a.total : a.total_count.value_or(0);
        // The input attribute includes cache reads: an input of 100 with cache_read 40 leaves 60
        // uncached.
        const std::uint64_t uncached = saturating_sub(input, cache_read);
        const std::uint64_t sum = saturating_sum(uncached, output, cache_write, cache_read);
        std::uint64_t remainder = 0;
        // Example: uncached 60, output 10, cache_write 0 and cache_read 40 sum to 110; a total of
        // 130 leaves 20, kept as remainder, or as output when output was 0. A total at or below
        // the sum adds nothing.
        if (total > sum) {
            if (output == 0) {
                output = total - sum;
            } else {
                remainder = total - sum;
            }
        }
        // Records with no usage at all are not candidates and so cannot suppress others either.
        if (saturating_sum(uncached, output, cache_write, cache_read, remainder) == 0) return;

        Candidate c;
        c.cls = *cls;
        c.index = record_index;
        c.trace_id = keep(trace_id);
        // Span and response ids are kept only when they are not empty, so keys and suppression
        // treat an empty id as absent.
        c.span_id = keep(record.span_id.empty() ? std::nullopt : std::optional(record.span_id));
        c.response_id = keep(a.response_id.empty() ? std::nullopt : std::optional(a.response_id));
        c.model = keep(model);
        c.session = keep(session ? std::optional(session->first) : std::nullopt);
        c.turn = a.turn_index ? a.turn_index : a.chat_turn_index;
        c.timestamp_ms = record_time(record, fallback);
        c.input = uncached;
        c.output = output;
        c.cache_write = cache_write;
        c.cache_read = cache_read;
        c.remainder = remainder;
        candidates.push_back(c);
    });
    if (!read) return std::unexpected(read.error());

    // All candidates are added before any is emitted, so suppression does not depend on the order
    // of records.
    CandidateSets sets;
    for (const Candidate& c : candidates) sets.add(c.cls, view(c.trace_id), view(c.response_id));

    std::vector<CopilotUsageEntry> entries;
    SharedText last_session;
    for (const Candidate& c : candidates) {
        const std::string_view trace_id = view(c.trace_id);
        if (!sets.should_emit_candidate(c.cls, trace_id, view(c.response_id))) continue;
        const TraceContext* context = nullptr;
        if (c.trace_id.present) {
            if (auto it = contexts.find(trace_id); it != contexts.end()) context = &it->second;
        }
        // The candidate's own model, else the first model of its trace, else "unknown".
        std::string_view model = "unknown";
        if (c.model.present) {
            model = view(c.model);
        } else if (context != nullptr && context->model.present) {
            model = view(context->model);
        }
        // The candidate's own session, else the best one of its trace, else the trace id itself,
        // else "unknown-session".
        std::string_view session = "unknown-session";
        if (c.session.present) {
            session = view(c.session);
        } else if (context != nullptr && context->session.present) {
            session = view(context->session);
        } else if (c.trace_id.present) {
            session = trace_id;
        }
        // Consecutive entries of one session share one SharedText instead of each making its own.
        if (last_session.view() != session) last_session = SharedText(session);

        CopilotUsageEntry entry;
        const std::string ms = std::to_string(c.timestamp_ms);
        const std::string at_index = std::to_string(c.index);
        const bool trace_and_span = c.trace_id.present && c.span_id.present;
        // Chat and invoke-agent spans use "trace:span", and inference events the same with a
        // "log:" prefix; without both ids they fall back to session, time and index. Example:
        // trace t1 and span s2 give "t1:s2" for a chat span and "log:t1:s2" for an inference
        // event.
        switch (c.cls) {
            case 0:
            case 3:
                entry.key = trace_and_span ? std::string(trace_id) + ":" + std::string(view(c.span_id))
                                           : "span:" + std::string(session) + ":" + ms + ":" + at_index;
                break;
            case 1:
                entry.key = trace_and_span ? "log:" + std::string(trace_id) + ":" + std::string(view(c.span_id))
                                           : "log:" + std::string(session) + ":" + ms + ":" + at_index;
                break;
            default: {
                // Agent-turn keys take the turn index, or "idx-" and the record index when no turn
                // is given.
                const std::string turn = c.turn ? std::to_string(*c.turn) : "idx-" + at_index;
                entry.key = c.trace_id.present ? "agent-turn:" + std::string(trace_id) + ":" + turn
                                               : "agent-turn:" + std::string(session) + ":" + turn + ":" + at_index;
                break;
            }
        }
        entry.session = last_session;
        entry.model = std::string(model);
        entry.timestamp_ms = c.timestamp_ms;
        entry.input = c.input;
        entry.output = c.output;
        entry.cache_write = c.cache_write;
        entry.cache_read = c.cache_read;
        entry.remainder = c.remainder;
        // Each telemetry entry stands for one request.
        entry.request_count = 1;
        entries.push_back(std::move(entry));
    }
    return entries;
}

namespace {

// session.shutdown counts of one model.
struct CopilotSessionUsage {
    std::uint64_t input_tokens = 0;  // cache reads and writes included
    std::uint64_t output_tokens = 0;
    std::uint64_t cache_read_tokens = 0;
    std::uint64_t cache_write_tokens = 0;
    std::uint64_t reasoning_tokens = 0;
    static error_code read(Object& object, CopilotSessionUsage& out);
};

// Of the "requests" object, only "count" is read.
struct CopilotSessionRequests {
    std::uint64_t count = 0;
    static error_code read(Object& object, CopilotSessionRequests& out);
};

// Either part may be absent; a model without usage yields no entry.
struct CopilotSessionModelMetrics {
    std::optional<CopilotSessionUsage> usage;
    std::optional<CopilotSessionRequests> requests;
    static error_code read(Object& object, CopilotSessionModelMetrics& out);
};

struct CopilotSessionStateData {
    // Model name to metrics; a repeated name keeps its last value.
    std::optional<std::vector<std::pair<std::string_view, CopilotSessionModelMetrics>>> model_metrics;
    // A "sessionLimits" key, whatever its value (often null): a resume by a
    // release that carries the counters on.
    bool has_session_limits = false;
    static error_code read(Object& object, CopilotSessionStateData& out);
};

// One line of a session-state log. Texts are trimmed; empty means absent.
struct CopilotSessionStateEvent {
    std::string_view type;
    std::string_view timestamp;
    std::string_view id;
    std::optional<CopilotSessionStateData> data;
    static error_code read(Object& object, CopilotSessionStateEvent& out);
};

// Each of the five keys is read at most once, through jsonl::lenient_u64; other keys are ignored.
error_code CopilotSessionUsage::read(Object& object, CopilotSessionUsage& out) {
    jsonl::DeclaredFields<5> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        if (key == "inputTokens") return seen.assign<0>(out.input_tokens, jsonl::lenient_u64, value);
        if (key == "outputTokens") return seen.assign<1>(out.output_tokens, jsonl::lenient_u64, value);
        if (key == "cacheReadTokens") return seen.assign<2>(out.cache_read_tokens, jsonl::lenient_u64, value);
        if (key == "cacheWriteTokens") return seen.assign<3>(out.cache_write_tokens, jsonl::lenient_u64, value);
        if (key == "reasoningTokens") return seen.assign<4>(out.reasoning_tokens, jsonl::lenient_u64, value);
        return simdjson::SUCCESS;
    });
}

error_code CopilotSessionRequests::read(Object& object, CopilotSessionRequests& out) {
    jsonl::DeclaredFields<1> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        if (key != "count") return simdjson::SUCCESS;
        return seen.assign<0>(out.count, jsonl::lenient_u64, value);
    });
}

error_code CopilotSessionModelMetrics::read(Object& object, CopilotSessionModelMetrics& out) {
    jsonl::DeclaredFields<2> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        if (key == "usage") {
            return seen.read<0>(
                [&] { return jsonl::assign(out.usage, jsonl::lenient_object<CopilotSessionUsage>(value)); });
        }
        if (key == "requests") {
            return seen.read<1>(
                [&] { return jsonl::assign(out.requests, jsonl::lenient_object<CopilotSessionRequests>(value)); });
        }
        return simdjson::SUCCESS;
    });
}

// "modelMetrics": an object of metrics objects; any other value in it makes the
// whole map unreadable (absent).
error_code read_model_metrics(Value value, CopilotSessionStateData& out) {
    Object object;
    if (const error_code error = value.get_object().get(object)) {
        // A "modelMetrics" that is not an object counts as absent, not as an error.
        return error == simdjson::INCORRECT_TYPE ? simdjson::SUCCESS : error;
    }
    std::vector<std::pair<std::string_view, CopilotSessionModelMetrics>> metrics;
    bool readable = true;
    const error_code error = jsonl::for_each_field(object, [&](std::string_view name, Value field) -> error_code {
        auto read = jsonl::lenient_object<CopilotSessionModelMetrics>(field);
        if (!read) return read.error();
        // One value that is not an object makes the whole map absent, but the loop goes on, so
        // parser errors in later fields still surface.
        if (!*read) {
            readable = false;
            return simdjson::SUCCESS;
        }
        // Names are kept in file order, repeats included; repeats are resolved when the block is
        // read.
        metrics.emplace_back(name, std::move(**read));
        return simdjson::SUCCESS;
    });
    if (error) return error;
    if (readable) out.model_metrics = std::move(metrics);
    return simdjson::SUCCESS;
}

error_code CopilotSessionStateData::read(Object& object, CopilotSessionStateData& out) {
    jsonl::DeclaredFields<1> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        // sessionLimits is noted before the modelMetrics check, for any value including null; only
        // modelMetrics is guarded against repetition.
        if (key == "sessionLimits") out.has_session_limits = true;
        if (key != "modelMetrics") return simdjson::SUCCESS;
        return seen.read<0>([&] { return read_model_metrics(value, out); });
    });
}

error_code CopilotSessionStateEvent::read(Object& object, CopilotSessionStateEvent& out) {
    // Only type, timestamp, id and data are read, each at most once.
    jsonl::DeclaredFields<4> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        if (key == "type") return seen.read<0>([&] { return jsonl::read_non_empty_text(value, out.type); });
        if (key == "timestamp") return seen.read<1>([&] { return jsonl::read_non_empty_text(value, out.timestamp); });
        if (key == "id") return seen.read<2>([&] { return jsonl::read_non_empty_text(value, out.id); });
        if (key == "data") {
            return seen.read<3>(
                [&] { return jsonl::assign(out.data, jsonl::lenient_object<CopilotSessionStateData>(value)); });
        }
        return simdjson::SUCCESS;
    });
}

}  // namespace

// Reads one session-state log into per-model snapshots. The session name is the parent directory's
// name; a name that is not valid UTF-8, or that is blank once trimmed, gives no entries and the
// file is not read.
meterly_core::Result<std::vector<CopilotUsageEntry>> FileReader::parse_session_state_file(const fs::path& path) {
    std::vector<CopilotUsageEntry> entries;
    const std::string_view directory =
        meterly_adapter_common::filename_text(meterly_adapter_common::parent_path_text(path.native()));
    if (!meterly_core::utils::is_valid_utf8(directory)) return entries;
    const std::string_view session_text = meterly_core::utils::trim_unicode_whitespace(directory);
    if (session_text.empty()) return entries;

    const SharedText session(session_text);

    // A block's segment begins at the last start or resume before it; a block
    // that follows another one directly is cumulative over it.
    std::uint64_t chain = 0;
    bool restarted = false;  // the segment began with a resume that started the counters again
    // Only lines that mention one of the three event types are parsed; no other line can change
    // the chain or yield entries.
    static const meterly_core::line_scan::LinePrefilter prefilter =
        meterly_core::line_scan::LinePrefilter::any({"session.shutdown", "session.start", "session.resume"});
    auto read =
        jsonl::read_records<CopilotSessionStateEvent>(path, &prefilter, parser_, [&](CopilotSessionStateEvent&& event) {
            // Example: start, shutdown (chain 0), resume without sessionLimits, shutdown (chain
            // 1), resume with sessionLimits, shutdown (still chain 1). A start clears restarted.
            if (event.type == "session.start" || event.type == "session.resume") {
                restarted = event.type == "session.resume" && !(event.data && event.data->has_session_limits);
                return;
            }
            if (event.type != "session.shutdown" || event.timestamp.empty()) return;
            const auto time = meterly_core::date_utils::parse_ts_timestamp(event.timestamp);
            // Shutdowns without a parsable timestamp or readable metrics return before restarted
            // is cleared, so the next usable shutdown opens the new chain instead.
            if (!time || !event.data || !event.data->model_metrics) return;
            // The counters a restarted segment began from are gone: its block opens a new chain, even
            // when it holds nothing.
            if (std::exchange(restarted, false)) ++chain;

            // Ascending model names; of a repeated name the last entry stands.
            auto& metrics = *event.data->model_metrics;
            // stable_sort keeps equal names in file order, so the check below keeps the last of
            // them.
            std::stable_sort(metrics.begin(), metrics.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (std::size_t i = 0; i < metrics.size(); ++i) {
                if (i + 1 < metrics.size() && metrics[i + 1].first == metrics[i].first) continue;
                const auto& [name, model_metrics] = metrics[i];
                const std::string_view model = normalize_copilot_model(name);
                // A name that normalizes to empty, or a model without usage, gives no entry.
                if (!model_metrics.usage || model.empty()) continue;
                const CopilotSessionUsage& usage = *model_metrics.usage;
                const std::uint64_t requests = model_metrics.requests ? model_metrics.requests->count : 0;
                // A block counts when any token count or the request count is nonzero.
                if ((usage.input_tokens | usage.output_tokens | usage.cache_read_tokens | usage.cache_write_tokens |
                     usage.reasoning_tokens | requests) == 0) {
                    continue;
                }
                CopilotUsageEntry entry;
                entry.session = session;
                entry.model = std::string(model);
                // Without an event id the key stays empty.
                if (!event.id.empty()) {
                    entry.key = "shutdown:" + std::string(session_text) + ":" + std::string(event.id) + ":" +
                                std::string(model);
                }
                entry.timestamp_ms = *time;
                // inputTokens includes cache reads and writes: 100 with 30 read and 10 written
                // gives 60, and the result is floored at 0.
                entry.input = saturating_sub(usage.input_tokens,
                                             saturating_add(usage.cache_read_tokens, usage.cache_write_tokens));
                entry.output = usage.output_tokens;
                entry.cache_write = usage.cache_write_tokens;
                entry.cache_read = usage.cache_read_tokens;
                entry.reasoning = usage.reasoning_tokens;
                entry.request_count = requests;
                entry.chain = chain;
                entries.push_back(std::move(entry));
            }
        });
    if (!read) return std::unexpected(read.error());
    return entries;
}

// The unitemised remainder fills the reasoning count, the entry's own time is also its pricing
// time, and its model is the only candidate for pricing.
LoadedEntry to_loaded_entry(CopilotUsageEntry&& entry, const PricingMap& catalog) {
    namespace common = meterly_adapter_common;
    const std::string candidates[] = {entry.model};
    common::Call call{
        .counts = {.input = entry.input,
                   .output = entry.output,
                   .cache_write = entry.cache_write,
                   .cache_read = entry.cache_read,
                   .reasoning = entry.remainder},
        .model = std::move(entry.model),
        .id = std::move(entry.key),
        .session = std::move(entry.session),
        .timestamp_ms = entry.timestamp_ms,
        .pricing_time = entry.timestamp_ms,
    };
    return common::build_entry(std::move(call), candidates, &catalog, {});
}

}  // namespace meterly_adapter_copilot::parser

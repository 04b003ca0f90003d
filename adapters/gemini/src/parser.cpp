/*
 * Turns Gemini CLI log files into usage events and then into priced entries. The record readers
 * walk each JSON object once through jsonl::for_each_field, filling GeminiRecord, GeminiMessage
 * and GeminiStats with views borrowed from the parser. TokenSlots gathers every token key so that
 * tokens() can pick the preferred key for each count. LogReader then takes a session's messages, a
 * direct "gemini" record or a statistics object, and build_event applies the input and total
 * adjustments. Event texts live in the reader's EventTexts arena, which each parse call clears
 * first, so a file's events must be used (as append_entry does) before the next file is read.
 */
#include "meterly_adapter_gemini/parser.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "meterly_adapter_common/borrowed_text.hpp"
#include "meterly_adapter_common/declared_field.hpp"
#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_adapter_common/file_time.hpp"
#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/jsonl_reader.hpp"
#include "meterly_adapter_common/pricing_candidates.hpp"
#include "meterly_adapter_common/total_adjustment.hpp"
#include "meterly_adapter_gemini/detail/parser.hpp"
#include "meterly_core/key_index.hpp"
#include "meterly_core/line_scan.hpp"
#include "meterly_core/saturating.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_gemini::parser {

namespace fs = std::filesystem;
namespace jsonl = meterly_adapter_common::jsonl;
using meterly_core::saturating_add;
using meterly_core::saturating_sub;
using meterly_core::saturating_sum;
using simdjson::ondemand::json_type;

namespace {

// Stands in as the session for a file name that is not text, and as the model for statistics that
// name none.
constexpr std::string_view kUnknown = "unknown";

// Token keys, grouped by count in order of preference.
constexpr std::array<std::string_view, TokenSlots::kKeys> kTokenKeys = {
    "input",    "prompt",        "input_tokens",    "prompt_tokens",      // 0-3
    "output",   "candidates",    "output_tokens",   "candidates_tokens",  // 4-7
    "cached",   "cached_tokens",                                          // 8-9
    "thoughts", "reasoning",     "thoughts_tokens", "reasoning_tokens",   // 10-13
    "tool",     "tool_tokens",                                            // 14-15
    "total",    "total_tokens",                                           // 16-17
};

// The token object of a value; none for a non-object.
Read<std::optional<GeminiTokens>> parse_tokens(Value value) {
    Object object;
    // A non-object value is not a token object, but it is not an error either; any other read
    // error aborts the record.
    if (const error_code error = value.get_object().get(object)) {
        if (error == simdjson::INCORRECT_TYPE) return std::optional<GeminiTokens>{};
        return std::unexpected(error);
    }
    // Every field is offered, and offer ignores keys that are not token keys.
    TokenSlots slots;
    if (const error_code error =
            jsonl::for_each_field(object, [&](std::string_view key, Value field) { return slots.offer(key, field); })) {
        return std::unexpected(error);
    }
    return std::optional<GeminiTokens>(slots.tokens());
}

// When the type cannot be read, the type stays null and the failure is reported through error, so
// callers must check error too.
json_type type_or_null(Value value, error_code& error) {
    json_type type = json_type::null;
    error = value.type().get(type);
    return type;
}

// A finite number floored at 0 and truncated (saturating); none for other values.
Read<std::optional<std::uint64_t>> count_value(Value value) {
    error_code error;
    // Strings, booleans, nulls and containers give none rather than an error.
    if (type_or_null(value, error) != json_type::number || error) {
        if (error) return std::unexpected(error);
        return std::optional<std::uint64_t>{};
    }
    const auto number = jsonl::read_number(value);
    if (!number) return std::unexpected(number.error());
    switch (number->kind) {
        case jsonl::Number::Kind::unsigned_integer:
            return std::optional<std::uint64_t>(number->u);
        case jsonl::Number::Kind::negative_integer:
            // Any negative integer counts as 0.
            return std::optional<std::uint64_t>(0);
        case jsonl::Number::Kind::floating:
            break;
    }
    // Floats go through the saturating conversion, so 12.9 gives 12.
    return std::optional<std::uint64_t>(meterly_core::saturating_f64_to_u64(number->d));
}

// A text key: a string as written; none for every other value.
error_code read_text(Value value, std::optional<std::string_view>& out) {
    return jsonl::assign(out, jsonl::string_view_of(value));
}

// A time key: a string that parse_ts_timestamp accepts; none otherwise.
error_code read_time(Value value, std::optional<TimestampMs>& out) {
    std::optional<std::string_view> text;
    if (const error_code error = read_text(value, text)) return error;
    // A string that does not parse leaves out empty, and so does a non-string; neither is an
    // error.
    out = text ? meterly_core::date_utils::parse_ts_timestamp(*text) : std::nullopt;
    return simdjson::SUCCESS;
}

// True only when null was read without error. A failed type read returns false with error set.
bool is_null(Value value, error_code& error) { return type_or_null(value, error) == json_type::null && !error; }

// "models": name to an object whose "tokens" is a token object. A repeated
// name or key keeps its last value.
error_code read_models(Value value, GeminiStats& out) {
    Object models;
    // A non-object "models" clears what an earlier "models" key added, so the last key decides.
    if (const error_code error = value.get_object().get(models)) {
        if (error != simdjson::INCORRECT_TYPE) return error;
        out.has_models = false;
        out.models.clear();
        return simdjson::SUCCESS;
    }
    out.has_models = true;
    out.models.clear();
    return jsonl::for_each_field(models, [&](std::string_view name, Value entry) -> error_code {
        Object object;
        // Model entries that are not objects are skipped, not treated as errors.
        if (const error_code error = entry.get_object().get(object)) {
            return error == simdjson::INCORRECT_TYPE ? simdjson::SUCCESS : error;
        }
        std::optional<GeminiTokens> tokens;
        const error_code error = jsonl::for_each_field(object, [&](std::string_view key, Value field) -> error_code {
            // Only "tokens" is read. A repeated one overwrites the earlier one, and a non-object
            // leaves tokens empty, so the entry is dropped.
            if (key != "tokens") return simdjson::SUCCESS;
            return jsonl::assign(tokens, parse_tokens(field));
        });
        if (error) return error;
        // Repeated names are all kept here; parse_stats_events keeps only the last of them.
        if (tokens) out.models.emplace_back(name, *tokens);
        return simdjson::SUCCESS;
    });
}

// A statistics value; a non-object gives a statistics object that yields nothing.
error_code read_stats(Value value, GeminiStats& out) {
    // Reset first, so a repeated or non-object "stats" keeps nothing of an earlier read.
    out = GeminiStats{};
    Object object;
    if (const error_code error = value.get_object().get(object)) {
        return error == simdjson::INCORRECT_TYPE ? simdjson::SUCCESS : error;
    }
    out.is_object = true;
    TokenSlots slots;
    const error_code error = jsonl::for_each_field(object, [&](std::string_view key, Value field) -> error_code {
        // The same object supplies both the per-model list and its own token counts.
        // parse_stats_events uses the own counts when no model entry gives an event.
        if (key == "models") return read_models(field, out);
        return slots.offer(key, field);
    });
    if (error) return error;
    out.own = slots.tokens();
    return simdjson::SUCCESS;
}

// "result": an object whose last "stats" (not null) is kept.
error_code read_result(Value value, std::optional<GeminiStats>& out) {
    Object object;
    if (const error_code error = value.get_object().get(object)) {
        return error == simdjson::INCORRECT_TYPE ? simdjson::SUCCESS : error;
    }
    return jsonl::for_each_field(object, [&](std::string_view key, Value field) -> error_code {
        if (key != "stats") return simdjson::SUCCESS;
        error_code error;
        if (is_null(field, error)) {
            // A null "stats" discards an earlier one inside the same result.
            out.reset();
            return simdjson::SUCCESS;
        }
        if (error) return error;
        return read_stats(field, out.emplace());
    });
}

// Lines use skip, so a .jsonl line never yields message events.
enum class Messages { read, skip };

error_code read_record(Object& object, GeminiRecord& out, Messages messages) {
    // Holds one slot per declared key below (indices 0 to 12). A key that appears twice fails
    // through seen, so adding a key means raising this count.
    jsonl::DeclaredFields<13> seen;
    std::optional<std::string_view> session_id_snake;
    std::optional<TimestampMs> start_time;
    std::optional<TimestampMs> last_updated;
    std::optional<GeminiStats> result_stats;
    bool has_stats = false;
    const error_code error = jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        if (key == "type") return seen.read<0>([&] { return read_text(value, out.type); });
        if (key == "sessionId") return seen.read<1>([&] { return read_text(value, out.session_id); });
        // Read into a local, so "sessionId" wins whatever order the two keys come in.
        if (key == "session_id") return seen.read<2>([&] { return read_text(value, session_id_snake); });
        if (key == "model") return seen.read<3>([&] { return read_text(value, out.model); });
        if (key == "id") return seen.read<4>([&] { return read_text(value, out.id); });
        if (key == "timestamp") return seen.read<5>([&] { return read_time(value, out.timestamp); });
        if (key == "created_at") return seen.read<6>([&] { return read_time(value, out.created_at); });
        if (key == "startTime") return seen.read<7>([&] { return read_time(value, start_time); });
        if (key == "lastUpdated") return seen.read<8>([&] { return read_time(value, last_updated); });
        if (key == "tokens") return seen.read<9>([&] { return jsonl::assign(out.tokens, parse_tokens(value)); });
        if (key == "messages") {
            return seen.read<10>([&] {
                // Skipping still marks the key as seen, so a repeated "messages" rejects a line
                // too.
                if (messages == Messages::skip) return simdjson::SUCCESS;
                return jsonl::assign(out.messages, jsonl::lenient_array<GeminiMessage>(value));
            });
        }
        if (key == "stats") {
            return seen.read<11>([&] {
                error_code error;
                // A null "stats" counts as absent, which lets the "stats" inside "result" stand
                // in.
                if (is_null(value, error)) return simdjson::SUCCESS;
                if (error) return error;
                has_stats = true;
                return read_stats(value, out.stats.emplace());
            });
        }
        if (key == "result") return seen.read<12>([&] { return read_result(value, result_stats); });
        return simdjson::SUCCESS;
    });
    if (error) return error;
    // Preferences are settled after the walk: sessionId over session_id, startTime over
    // lastUpdated, and top-level stats over the stats of result.
    if (!out.session_id) out.session_id = session_id_snake;
    out.session_time = start_time ? start_time : last_updated;
    if (!has_stats) out.stats = std::move(result_stats);
    return simdjson::SUCCESS;
}

// The file name without its extension, when it is text; else "unknown".
SharedText session_from_file_name(const fs::path& path) {
    // A log named abc.jsonl, for example, gives session abc.
    const std::string stem = path.stem().native();
    return SharedText(meterly_core::utils::is_valid_utf8(stem) ? stem : std::string(kUnknown));
}

// Keeps the running session as one shared text while it does not change.
void set_session(SharedText& session, std::string_view text) {
    // Consecutive events of the same session then share one text instead of each making a copy.
    if (session.view() != text) session = SharedText(text);
}

}  // namespace

error_code TokenSlots::offer(std::string_view key, Value value) {
    // A linear search over the 18 keys; the position found is the slot index.
    const auto it = std::find(kTokenKeys.begin(), kTokenKeys.end(), key);
    if (it == kTokenKeys.end()) return simdjson::SUCCESS;
    // A repeated key overwrites its slot with the later read.
    return jsonl::assign(values_[static_cast<std::size_t>(it - kTokenKeys.begin())], count_value(value));
}

GeminiTokens TokenSlots::tokens() const {
    // Within each key group, the lowest index that holds a value wins. For example, "prompt" beats
    // "input_tokens" even when "input_tokens" comes first in the object.
    const auto first = [&](std::size_t from, std::size_t to) -> std::optional<std::uint64_t> {
        for (std::size_t i = from; i < to; ++i) {
            if (values_[i]) return values_[i];
        }
        return std::nullopt;
    };
    GeminiTokens tokens;
    tokens.input = first(0, 4).value_or(0);
    tokens.output = first(4, 8).value_or(0);
    tokens.cached = first(8, 10).value_or(0);
    tokens.reasoning = first(10, 14).value_or(0);
    tokens.tool = first(14, 16).value_or(0);
    // The total stays optional so that build_event can tell a missing total from a reported one.
    tokens.total = first(16, 18);
    return tokens;
}

error_code GeminiMessage::read(Object& object, GeminiMessage& out) {
    std::optional<TimestampMs> timestamp;
    std::optional<TimestampMs> created_at;
    const error_code error = jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        // Each "type" key sets is_gemini again, so the last one decides. A non-string type makes
        // it false.
        if (key == "type") {
            auto type = jsonl::string_view_of(value);
            if (!type) return type.error();
            out.is_gemini = *type == std::optional<std::string_view>("gemini");
            return simdjson::SUCCESS;
        }
        if (key == "tokens") return jsonl::assign(out.tokens, parse_tokens(value));
        if (key == "model") return jsonl::read_non_empty_text(value, out.model);
        if (key == "id") return jsonl::read_non_empty_text(value, out.id);
        if (key == "timestamp") return read_time(value, timestamp);
        if (key == "created_at") return read_time(value, created_at);
        return simdjson::SUCCESS;
    });
    if (error) return error;
    // timestamp wins over created_at, whatever order the fields come in.
    out.time = timestamp ? timestamp : created_at;
    return simdjson::SUCCESS;
}

// Whole .json files read their messages, while lines skip them.
error_code GeminiRecord::read(Object& object, GeminiRecord& out) { return read_record(object, out, Messages::read); }

error_code GeminiLine::read(Object& object, GeminiLine& out) { return read_record(object, out, Messages::skip); }

namespace {

// How the reported input relates to the cached count.
enum class InputAdjustment {
    normalize_session_input,         // cached taken out only when the counts add up to the total
    subtract_cached_overlap_tokens,  // cached always taken out
};

// The adjusted input (without tool tokens) under each rule.
std::uint64_t subtract_cached_overlap_tokens(const GeminiTokens& tokens) {
    // Cached never takes input below 0: an input of 30 with 50 cached gives 0.
    return tokens.input - std::min(tokens.cached, tokens.input);
}

std::uint64_t normalize_session_input(const GeminiTokens& tokens) {
    // For example, input 100, cached 40, output 20, no reasoning or tool, and total 120 add up, so
    // the input becomes 60. With a total of 160 the input stays 100.
    if (tokens.cached == 0 || !tokens.total) return tokens.input;
    const std::uint64_t sum = saturating_sum(tokens.input, tokens.output, tokens.reasoning, tokens.tool);
    return sum == *tokens.total ? subtract_cached_overlap_tokens(tokens) : tokens.input;
}

// One event, or none when the model is blank or every count is 0. A total above
// the counts' sum is output the agent did not itemise: the output when that is
// 0, else added to the reasoning.
std::optional<GeminiUsageEvent> build_event(std::string_view model, const SharedText& session, TimestampMs time_ms,
                                            const GeminiTokens& tokens, InputAdjustment adjustment,
                                            std::optional<std::string_view> id, EventTexts& texts) {
    // The model is blank when Unicode trimming leaves nothing. A model that is not blank is kept
    // untrimmed.
    if (meterly_core::utils::trim_unicode_whitespace(model).empty()) return std::nullopt;
    const std::uint64_t adjusted = adjustment == InputAdjustment::normalize_session_input
                                       ? normalize_session_input(tokens)
                                       : subtract_cached_overlap_tokens(tokens);
    // Tool tokens join the input after the cached adjustment, and the third count is kept at 0.
    meterly_adapter_common::TokenCounts counts{saturating_add(adjusted, tokens.tool), tokens.output, 0, tokens.cached,
                                               tokens.reasoning};
    const std::uint64_t sum = counts.sum();
    // The event keeps the reported total (or else the sum) from before the adjustment, and
    // append_entry later uses it to rebuild the reasoning.
    const std::uint64_t total = tokens.total.value_or(sum);
    // For example, with input 100, output 20 and a total of 150, the 30 left over goes to the
    // reasoning.
    meterly_adapter_common::apply_total_adjustment(counts, total);
    // Checked after the adjustment, so a record that has only a total still gives an event.
    if (counts.all_zero()) return std::nullopt;

    GeminiUsageEvent event;
    event.session = session;
    // Texts are copied into the reader's arena, so the event outlives the parser's buffer.
    event.model = texts.model(model);
    if (id) event.id = texts.id(*id);
    event.timestamp_ms = time_ms;
    event.input = counts.input;
    event.output = counts.output;
    event.cached = counts.cache_read;
    event.reasoning = counts.reasoning;
    event.total = total;
    return event;
}

// A record with "tokens": its model (else the fallback), its time ("timestamp",
// else "created_at", else fallback_time()) and its id.
template <class FallbackTime>
std::optional<GeminiUsageEvent> parse_direct_event_record(const GeminiRecord& record,
                                                          std::optional<std::string_view> fallback_model,
                                                          const SharedText& session, EventTexts& texts,
                                                          FallbackTime&& fallback_time) {
    // A record without "tokens", or without any model, gives no event.
    if (!record.tokens) return std::nullopt;
    const auto model = record.model ? record.model : fallback_model;
    if (!model) return std::nullopt;
    const TimestampMs time = record.timestamp    ? *record.timestamp
                             : record.created_at ? *record.created_at
                                                 : fallback_time();
    return build_event(*model, session, time, *record.tokens, InputAdjustment::normalize_session_input, record.id,
                       texts);
}

// The events of a statistics object, appended to `out`: one per "models" entry
// in ascending name order, else one from the object itself under `model` (or
// "unknown"). Cached tokens are always taken out of the input.
void parse_stats_events(const GeminiStats& stats, std::optional<std::string_view> model, const SharedText& session,
                        TimestampMs time_ms, EventTexts& texts, std::vector<GeminiUsageEvent>& out) {
    // A non-object or missing statistics value yields nothing.
    if (!stats.is_object) return;
    if (stats.has_models) {
        // Ascending name order; of a repeated name the last entry stands.
        std::vector<const std::pair<std::string_view, GeminiTokens>*> entries;
        // Pointers are sorted so that the token objects are not copied. The stable sort keeps
        // equal names in document order.
        entries.reserve(stats.models.size());
        for (const auto& entry : stats.models) entries.push_back(&entry);
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto* a, const auto* b) { return a->first < b->first; });
        const std::size_t before = out.size();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // A name is skipped when the next entry has the same one, so the last of each run
            // stands. Models b, a, b give events for a and for the second b.
            if (i + 1 < entries.size() && entries[i + 1]->first == entries[i]->first) continue;
            if (auto event = build_event(entries[i]->first, session, time_ms, entries[i]->second,
                                         InputAdjustment::subtract_cached_overlap_tokens, std::nullopt, texts)) {
                out.push_back(std::move(*event));
            }
        }
        // The object's own counts serve only when no model entry produced an event, and then under
        // model or unknown.
        if (out.size() != before) return;
    }
    if (auto event = build_event(model.value_or(kUnknown), session, time_ms, stats.own,
                                 InputAdjustment::subtract_cached_overlap_tokens, std::nullopt, texts)) {
        out.push_back(std::move(*event));
    }
}

}  // namespace

std::string_view EventTexts::model(std::string_view model) {
    // A new copy is made only when the model differs from the last one kept. Views already handed
    // out stay valid until clear.
    if (model != model_) model_ = arena_.keep(model);
    return model_;
}

void EventTexts::clear() {
    arena_.clear();
    model_ = {};
}

meterly_core::Result<std::vector<GeminiUsageEvent>> LogReader::parse_json_file(const fs::path& path) {
    // Clearing first invalidates the texts of the previous file's events, so callers must be done
    // with them before this call.
    texts_.clear();
    auto bytes = meterly_adapter_common::read_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    std::vector<GeminiUsageEvent> events;
    // The whole file is one record, parsed together with its messages.
    auto record = jsonl::read_document<GeminiRecord>(parser_, *bytes);
    if (!record) {
        // A document that parses is valid UTF-8 (the parser checks every byte);
        // only one that does not is checked on its own.
        if (!meterly_core::utils::is_valid_utf8(bytes->view()))
            return meterly_core::fail("stream did not contain valid UTF-8");
        // A malformed document that is valid UTF-8 is not an error; it just gives no events.
        return events;
    }

    // A time missing from the record is the file's modification time.
    meterly_adapter_common::FileTimeOnDemand file_time(path);
    // A file time that cannot be read becomes 0.
    const auto fallback_time = [&] { return file_time.get_or(0); };
    // A sessionId (or session_id) in the record names the session; otherwise the file name does.
    const SharedText session = record->session_id ? SharedText(*record->session_id) : session_from_file_name(path);
    // The branches are exclusive and tried in this order, so a record with messages never yields
    // its own tokens or stats.
    if (record->messages) {
        const auto session_time = [&] { return record->session_time ? *record->session_time : fallback_time(); };
        for (const GeminiMessage& message : *record->messages) {
            // Only messages typed exactly gemini that carry a token object count.
            if (!message.is_gemini || !message.tokens) continue;
            std::optional<std::string_view> id;
            if (!message.id.empty()) id = message.id;
            // The message's time is used, else the session's startTime or lastUpdated, else the
            // file time.
            const TimestampMs time = message.time ? *message.time : session_time();
            if (auto event = build_event(message.model, session, time, *message.tokens,
                                         InputAdjustment::normalize_session_input, id, texts_)) {
                events.push_back(std::move(*event));
            }
        }
    } else if (record->type == std::optional<std::string_view>("gemini")) {
        // A direct record has no running model to fall back on.
        if (auto event = parse_direct_event_record(*record, std::nullopt, session, texts_, fallback_time)) {
            events.push_back(std::move(*event));
        }
    } else if (record->stats) {
        // Statistics use only "timestamp", not created_at, before falling back to the file time.
        parse_stats_events(*record->stats, record->model, session,
                           record->timestamp ? *record->timestamp : fallback_time(), texts_, events);
    }
    return events;
}

meterly_core::Result<std::vector<GeminiUsageEvent>> LogReader::parse_jsonl_file(const fs::path& path) {
    texts_.clear();
    // A time missing from a line is the file's modification time.
    meterly_adapter_common::FileTimeOnDemand file_time(path);
    const auto fallback_time = [&] { return file_time.get_or(0); };

    // The file name supplies the session until a line names one.
    SharedText session = session_from_file_name(path);
    // An owned copy, since a line's texts are borrowed from the parser and do not outlast the
    // line.
    std::optional<std::string> model;
    std::vector<GeminiUsageEvent> events;
    meterly_core::KeyIndex position_of_id;  // of the events with an id

    // Only lines naming one of these keys can change the running state or carry counts.
    static const meterly_core::line_scan::LinePrefilter prefilter = meterly_core::line_scan::LinePrefilter::any(
        {"\"sessionId\"", "\"session_id\"", "\"model\"", "\"tokens\"", "\"stats\""});
    // Lines are handled in file order. State set by one line applies to all later lines, including
    // a model named on a line that has no tokens.
    auto read = jsonl::read_records<GeminiLine>(path, &prefilter, parser_, [&](GeminiLine&& line) {
        if (line.session_id) set_session(session, *line.session_id);
        if (line.model && model != line.model) model = std::string(*line.model);
        // A gemini line uses the running model when it names none.
        if (line.type == std::optional<std::string_view>("gemini")) {
            auto event = parse_direct_event_record(line, model, session, texts_, fallback_time);
            if (!event) return;
            if (event->id) {
                // The id stored at a candidate position is compared in full before it counts as a
                // match.
                const auto same = [&](std::uint32_t earlier) { return events[earlier].id == event->id; };
                const auto earlier = position_of_id.find_or_insert(meterly_core::text_key(*event->id),
                                                                   static_cast<std::uint32_t>(events.size()), same);
                if (earlier) {
                    // The later line replaces the earlier event at its original position. Ids x,
                    // y, x give two events, with the second x in slot 0.
                    events[*earlier] = std::move(*event);
                    return;
                }
            }
            events.push_back(std::move(*event));
        } else if (line.stats) {
            parse_stats_events(*line.stats, model, session, line.timestamp ? *line.timestamp : fallback_time(), texts_,
                               events);
        }
    });
    if (!read) return std::unexpected(read.error());
    return events;
}

std::vector<std::string> model_candidates(std::string_view model) {
    std::vector<std::string> candidates;
    // Room for the prefixed names plus the bare model.
    candidates.reserve(5);
    for (const std::string_view prefix : meterly_adapter_common::kGooglePrefixes) {
        std::string name;
        name.reserve(prefix.size() + model.size());
        name.append(prefix).append(model);
        // push_unique drops a name that is already present, so no candidate repeats.
        meterly_adapter_common::push_unique(candidates, std::move(name));
    }
    meterly_adapter_common::push_unique(candidates, std::string(model));
    return candidates;
}

void append_entry(const GeminiUsageEvent& event, const PricingMap& catalog, meterly_adapter_common::CandidateMemo& memo,
                  meterly_core::EntryStore& store) {
    meterly_adapter_common::BorrowedCall call;
    // Reasoning is recomputed as what the total leaves beyond input, output and cached. For
    // example, a total of 150 over input 60, output 20 and cached 40 gives 30.
    const std::uint64_t reasoning =
        saturating_sub(event.total, saturating_sum(event.output, event.input, event.cached));
    call.counts = {event.input, event.output, 0, event.cached, reasoning};
    // For pricing, the reasoning is added to the output, so it is charged at the output rate.
    call.pricing_usage = meterly_core::types::TokenUsage{.input_tokens = event.input,
                                                         .output_tokens = saturating_add(event.output, event.reasoning),
                                                         .cache_read_input_tokens = event.cached};
    // The memo builds the candidates once per model name and reuses them for later events of the
    // run.
    const std::vector<std::string>& candidates = memo.of(event.model, [&] { return model_candidates(event.model); });
    call.model = event.model;
    // A missing id becomes an empty text.
    call.id = event.id.value_or(std::string_view());
    call.session = event.session;
    call.timestamp_ms = event.timestamp_ms;
    call.pricing_time = event.timestamp_ms;
    meterly_adapter_common::append_entry(call, candidates, &catalog, {}, store);
}

LoadedEntry event_to_loaded(const GeminiUsageEvent& event, const PricingMap& catalog) {
    // Uses a fresh memo and store for each call, and reads the entry back from index 0.
    meterly_adapter_common::CandidateMemo memo;
    meterly_core::EntryStore store;
    append_entry(event, catalog, memo, store);
    return store.entry(0);
}

}  // namespace meterly_adapter_gemini::parser

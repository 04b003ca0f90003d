/*
 * Reads Codebuff chat files into usage records and turns records into priced entries.
 * ChatFileReader::read parses the whole file once and walks the top-level array. For each message
 * it reads the message's own fields and its metadata: the metadata usage, the codebuff block, and
 * the assistant items of the agent's message history. message_reading merges these by precedence
 * into one reading, which becomes a CodebuffEntry named from the path's ancestor directories.
 * String views from the parser stay valid only until its next document, so every kept text is
 * copied into the record.
 */
#include "meterly_adapter_codebuff/parser.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "meterly_adapter_codebuff/detail/parser.hpp"
#include "meterly_adapter_common/borrowed_text.hpp"
#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_adapter_common/file_time.hpp"
#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/json_fields.hpp"
#include "meterly_adapter_common/jsonl.hpp"
#include "meterly_adapter_common/path_components.hpp"
#include "meterly_adapter_common/total_adjustment.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_codebuff::parser {

namespace fs = std::filesystem;
namespace jsonl = meterly_adapter_common::jsonl;
using jsonl::error_code;
using jsonl::Number;
using jsonl::Read;
using jsonl::Value;

namespace {

// Used when no reading names a model; infer_provider finds no provider for it, so it is priced
// under this name only.
constexpr std::string_view kUnknownModel = "codebuff-unknown";
// Caps millisecond times so the unsigned-to-signed conversion cannot overflow.
constexpr TimestampMs kMaxMs = std::numeric_limits<TimestampMs>::max();
// Integer times up to this many are seconds; larger ones are milliseconds.
constexpr std::uint64_t kLargestSeconds = 9'999'999'999;

using Text = std::optional<std::string_view>;

// Calls visit(key, value) for each field of an object; a non-object has none.
template <class Visit>
error_code visit_object(Value value, Visit&& visit) {
    jsonl::Object object;
    // A value that is not an object counts as an object with no fields; any other parse error is
    // returned and ends the file's reading.
    if (const error_code error = value.get_object().get(object)) {
        return error == simdjson::INCORRECT_TYPE ? simdjson::SUCCESS : error;
    }
    return jsonl::for_each_field(object, std::forward<Visit>(visit));
}

// A non-zero integer that fits in 64 bits unsigned, else 0.
Read<std::uint64_t> counted(Value value) {
    auto number = jsonl::number_of(value);
    if (!number) return std::unexpected(number.error());
    // Values that are not numbers, and negative or fractional numbers, count as 0.
    if (!*number || (*number)->kind != Number::Kind::unsigned_integer) return std::uint64_t{0};
    return (*number)->u;
}

// Any JSON number that is finite and above 0, else 0.
Read<double> positive_number(Value value) {
    auto number = jsonl::number_of(value);
    if (!number) return std::unexpected(number.error());
    if (!*number) return 0.0;
    const Number& n = **number;
    // Each number kind is converted to double, so "credits": 2 and "credits": 1.5 both count,
    // while -3 gives 0.
    const double d = n.kind == Number::Kind::unsigned_integer   ? static_cast<double>(n.u)
                     : n.kind == Number::Kind::negative_integer ? static_cast<double>(n.i)
                                                                : n.d;
    return std::isfinite(d) && d > 0 ? d : 0.0;
}

// A time value: RFC 3339 text, or a positive integer of seconds (up to
// 9,999,999,999) or milliseconds. Anything else gives none.
Read<std::optional<TimestampMs>> time_value(Value value) {
    simdjson::ondemand::json_type type;
    if (const error_code error = value.type().get(type)) return std::unexpected(error);
    if (type == simdjson::ondemand::json_type::string) {
        auto text = jsonl::string_view_of(value);
        if (!text) return std::unexpected(text.error());
        // Text that does not parse as a timestamp gives no time.
        return meterly_core::date_utils::parse_ts_timestamp(**text);
    }
    auto number = jsonl::number_of(value);
    if (!number) return std::unexpected(number.error());
    // Zero, negative, fractional and non-numeric values give no time.
    if (!*number || (*number)->kind != Number::Kind::unsigned_integer || (*number)->u == 0) {
        return std::optional<TimestampMs>{};
    }
    const std::uint64_t n = (*number)->u;
    // Example: 1735689600 is at most 9,999,999,999, so it is read as seconds and becomes
    // 1735689600000 ms; 1735689600000 is above that limit and is taken as milliseconds.
    if (n <= kLargestSeconds) return std::optional<TimestampMs>(static_cast<TimestampMs>(n) * 1000);
    return std::optional<TimestampMs>(static_cast<TimestampMs>(std::min<std::uint64_t>(n, kMaxMs)));
}

// The usage keys, each with the list it belongs to and its place in that list.
enum class List : std::uint8_t { input, output, cache_write, cache_read, total };
struct UsageKey {
    std::string_view key;
    List list;
    std::uint8_t place;
};
// Each list's places index the matching arrays in parse_usage_object (sizes 4, 4, 6, 2, 3), and a
// lower place has priority in first_set.
constexpr std::array<UsageKey, 19> kUsageKeys = {{
    {"inputTokens", List::input, 0},
    {"input_tokens", List::input, 1},
    {"promptTokens", List::input, 2},
    {"prompt_tokens", List::input, 3},
    {"outputTokens", List::output, 0},
    {"output_tokens", List::output, 1},
    {"completionTokens", List::output, 2},
    {"completion_tokens", List::output, 3},
    {"cacheCreationInputTokens", List::cache_write, 0},
    {"cache_creation_input_tokens", List::cache_write, 1},
    {"cacheCreationTokens", List::cache_write, 2},
    {"cache_creation_tokens", List::cache_write, 3},
    {"cachedTokensCreated", List::cache_write, 4},
    {"cached_tokens_created", List::cache_write, 5},
    {"cacheReadInputTokens", List::cache_read, 0},
    {"cache_read_input_tokens", List::cache_read, 1},
    {"totalTokens", List::total, 0},
    {"total_tokens", List::total, 1},
    {"total", List::total, 2},
}};

// The counts of one usage object, after the total adjustment. The model is
// borrowed from the parser (valid until its next document).
struct UsageReading {
    meterly_adapter_common::TokenCounts counts;
    double credits = 0;  // > 0 and finite, else 0
    std::optional<std::string_view> model;
};

// The first non-zero value of a list.
template <std::size_t N>
std::uint64_t first_set(const std::array<std::uint64_t, N>& values) {
    // Priority follows the list's place order, not the order of keys in the file;
    // {"input_tokens":5,"inputTokens":7} gives 7.
    for (const std::uint64_t v : values) {
        if (v != 0) return v;
    }
    return 0;
}

// "cachedTokens" (or "cached_tokens") inside a details object.
error_code read_details(Value value, std::string_view key, std::uint64_t& out) {
    // out starts at 0, so a details value that is not an object, or lacks the key, adds nothing.
    out = 0;
    return visit_object(value, [&](std::string_view name, Value v) -> error_code {
        if (name == key) return jsonl::assign(out, counted(v));
        return simdjson::SUCCESS;
    });
}

// X's values where they are set (non-zero, credits above 0, a model), else Y's.
UsageReading merge(const UsageReading& x, const UsageReading& y) {
    UsageReading out;
    // A zero in x counts as unset, so x can never force a count to 0 over y's non-zero value:
    // x.input 0 and y.input 5 give 5.
    const auto set = [](std::uint64_t a, std::uint64_t b) { return a != 0 ? a : b; };
    out.counts = {set(x.counts.input, y.counts.input), set(x.counts.output, y.counts.output),
                  set(x.counts.cache_write, y.counts.cache_write), set(x.counts.cache_read, y.counts.cache_read),
                  set(x.counts.reasoning, y.counts.reasoning)};
    out.credits = x.credits > 0 ? x.credits : y.credits;
    out.model = x.model ? x.model : y.model;
    return out;
}

// One usage object; an empty reading for any other value. A count is the first
// key of its list whose value is a non-zero integer that fits in 64 bits.
Read<UsageReading> parse_usage_object(Value value) {
    std::array<std::uint64_t, 4> input{}, output{};
    std::array<std::uint64_t, 6> cache_write{};
    std::array<std::uint64_t, 2> cache_read{};
    std::array<std::uint64_t, 3> total{};
    std::uint64_t details_camel = 0, details_snake = 0;
    UsageReading reading;
    const error_code error = visit_object(value, [&](std::string_view key, Value v) -> error_code {
        // A linear scan over the 19 keys; the first match stores into its slot, and a repeated key
        // overwrites it.
        for (const UsageKey& k : kUsageKeys) {
            if (k.key != key) continue;
            std::uint64_t* slot = k.list == List::input         ? &input[k.place]
                                  : k.list == List::output      ? &output[k.place]
                                  : k.list == List::cache_write ? &cache_write[k.place]
                                  : k.list == List::cache_read  ? &cache_read[k.place]
                                                                : &total[k.place];
            return jsonl::assign(*slot, counted(v));
        }
        // Cached prompt tokens from either details object count as cache reads.
        if (key == "promptTokensDetails") return read_details(v, "cachedTokens", details_camel);
        if (key == "prompt_tokens_details") return read_details(v, "cached_tokens", details_snake);
        if (key == "credits") return jsonl::assign(reading.credits, positive_number(v));
        if (key == "model") return jsonl::assign(reading.model, jsonl::non_empty_string_view(v));
        return simdjson::SUCCESS;
    });
    if (error) return std::unexpected(error);
    // Cache reads take the largest of the cache-read key and both details values: a
    // cacheReadInputTokens of 10 with a cachedTokens of 40 gives 40. Reasoning starts at 0.
    reading.counts = {first_set(input), first_set(output), first_set(cache_write),
                      std::max({first_set(cache_read), details_camel, details_snake}), 0};
    // The total comes from the first set total key and is handed to the shared adjustment.
    meterly_adapter_common::apply_total_adjustment(reading.counts, first_set(total));
    return reading;
}

// "usage" and "codebuff" ("usage", and "model" where it counts) of a metadata
// object or of a history item's "providerOptions".
struct UsageBlock {
    UsageReading usage;
    UsageReading codebuff_usage;
    Text codebuff_model;

    // The plain "usage" reading wins over the codebuff block's one, field by field.
    UsageReading reading() const { return merge(usage, codebuff_usage); }
};

error_code read_codebuff(Value value, UsageBlock& out) {
    // Only the codebuff parts are cleared, so a repeated "codebuff" key replaces the earlier one
    // without touching the block's plain "usage".
    out.codebuff_usage = {};
    out.codebuff_model.reset();
    return visit_object(value, [&](std::string_view key, Value v) -> error_code {
        if (key == "usage") return jsonl::assign(out.codebuff_usage, parse_usage_object(v));
        if (key == "model") return jsonl::assign(out.codebuff_model, jsonl::non_empty_string_view(v));
        return simdjson::SUCCESS;
    });
}

// One message of the history: its reading when it is an assistant item.
error_code read_history_item(Value value, std::vector<UsageReading>& out) {
    Text role;
    UsageBlock options;
    bool is_object = false;
    const error_code error = visit_object(value, [&](std::string_view key, Value v) -> error_code {
        // Set when the object has at least one field, so an empty object is skipped like a
        // non-object.
        is_object = true;
        if (key == "role") return jsonl::assign(role, jsonl::non_empty_string_view(v));
        if (key == "providerOptions") {
            // A repeated providerOptions replaces the earlier one entirely.
            options = {};
            return visit_object(v, [&](std::string_view name, Value o) -> error_code {
                if (name == "usage") return jsonl::assign(options.usage, parse_usage_object(o));
                if (name == "codebuff") return read_codebuff(o, options);
                return simdjson::SUCCESS;
            });
        }
        return simdjson::SUCCESS;
    });
    if (error) return error;
    if (!is_object || role != "assistant") return simdjson::SUCCESS;
    UsageReading reading = options.reading();
    // In history items the codebuff block's model overrides any model found in the usage objects.
    if (options.codebuff_model) reading.model = options.codebuff_model;
    out.push_back(reading);
    return simdjson::SUCCESS;
}

// runState.sessionState.mainAgentState.messageHistory, each level an object.
error_code read_history(Value value, std::vector<UsageReading>& out, int level = 0) {
    // Each level descends through one key of kPath; a missing key or a non-object at any level
    // leaves the history empty.
    static constexpr std::string_view kPath[] = {"sessionState", "mainAgentState", "messageHistory"};
    // Clearing at each call lets a repeated key at any level restart the list, so the last written
    // path wins.
    out.clear();
    if (level == 3) {
        jsonl::Array array;
        if (const error_code error = value.get_array().get(array)) {
            // A messageHistory that is not an array gives no items; other errors end the read.
            return error == simdjson::INCORRECT_TYPE ? simdjson::SUCCESS : error;
        }
        for (auto element : array) {
            Value item;
            if (const error_code error = std::move(element).get(item)) return error;
            if (const error_code error = read_history_item(item, out)) return error;
        }
        return simdjson::SUCCESS;
    }
    return visit_object(value, [&](std::string_view key, Value v) -> error_code {
        if (key == kPath[level]) return read_history(v, out, level + 1);
        return simdjson::SUCCESS;
    });
}

struct Metadata {
    UsageBlock block;
    Text model;
    std::optional<TimestampMs> time;
    std::vector<UsageReading> history;  // assistant items, first to last
};

// Clearing instead of rebuilding keeps the history vector's capacity for the next message.
void reset(Metadata& out) {
    out.block = {};
    out.model.reset();
    out.time.reset();
    out.history.clear();
}

error_code read_metadata(Value value, Metadata& out) {
    reset(out);
    return visit_object(value, [&](std::string_view key, Value v) -> error_code {
        // Metadata "usage" and "codebuff" fill the same block that message_reading merges first.
        if (key == "usage") return jsonl::assign(out.block.usage, parse_usage_object(v));
        if (key == "codebuff") return read_codebuff(v, out.block);
        if (key == "model") return jsonl::assign(out.model, jsonl::non_empty_string_view(v));
        if (key == "runState") return read_history(v, out.history);
        if (key == "timestamp") return jsonl::assign(out.time, time_value(v));
        return simdjson::SUCCESS;
    });
}

struct Message {
    Text variant;
    Text role;
    Text id;
    double credits = 0;
    std::optional<TimestampMs> timestamp;
    std::optional<TimestampMs> created_at;
    Metadata metadata;
};

bool is_assistant(const Message& m) {
    // "variant" takes precedence over "role" when present; variant "user" with role "assistant" is
    // not an assistant.
    const Text role = m.variant ? m.variant : m.role;
    return role == "assistant" || role == "agent" || role == "ai";
}

// The message's merged reading (Algorithms of precedence: metadata, then the
// history from its last assistant item back).
UsageReading message_reading(const Metadata& metadata) {
    UsageReading own = metadata.block.reading();
    if (metadata.model) own.model = metadata.model;
    UsageReading history;
    // Walking from the last item back makes later items' set values win, with earlier items
    // filling zeros. Example: items A{input 5} then B{output 9} give {5, 9}, and an own reading of
    // {input 3} then gives {3, 9}.
    for (auto it = metadata.history.rbegin(); it != metadata.history.rend(); ++it) history = merge(history, *it);
    return merge(own, history);
}

// Index 0 of the ancestor array is unused, so [level] matches the number of directories above the
// file.
constexpr int kAncestorLevels = 5;

// The names of the directories 1 to kAncestorLevels above the file ([level]),
// each when it is non-empty text, from one walk up the path.
std::array<std::optional<std::string>, kAncestorLevels + 1> ancestor_names(const fs::path& file) {
    std::array<std::optional<std::string>, kAncestorLevels + 1> names;
    std::string_view at = file.native();
    for (int level = 1; level <= kAncestorLevels; ++level) {
        // The walk stops when no relative part is left, so short paths leave the higher levels
        // empty.
        if (!meterly_adapter_common::has_relative_path_text(at)) break;
        at = meterly_adapter_common::parent_path_text(at);
        const std::string_view name = meterly_adapter_common::filename_text(at);
        // Names that are empty or not valid UTF-8 stay unset so chat_names falls back for them.
        if (!name.empty() && meterly_core::utils::is_valid_utf8(name)) names[level] = std::string(name);
    }
    return names;
}

}  // namespace

ChatNames chat_names(const fs::path& file) {
    const auto ancestors = ancestor_names(file);
    ChatNames names;
    names.chat_id = ancestors[1].value_or("unknown");
    // For <channel>/projects/<project>/<chats>/<chat id>/chat-messages.json, level 1 is the chat
    // id, level 3 the project and level 5 the channel. Missing levels become "unknown", or
    // "manicode" for the channel.
    names.session_id = ancestors[5].value_or("manicode") + "/" + ancestors[3].value_or("unknown") + "/" + names.chat_id;
    return names;
}

std::optional<TimestampMs> chat_id_time(std::string_view chat_id) {
    const std::size_t t = chat_id.find('T');
    if (t == std::string_view::npos) return std::nullopt;
    std::string text(chat_id);
    int replaced = 0;
    // Only the first two '-' after 'T' become ':', so "2025-01-02T03-04-05.678Z" becomes
    // "2025-01-02T03:04:05.678Z" and the date's hyphens stay.
    for (std::size_t i = t + 1; i < text.size() && replaced < 2; ++i) {
        if (text[i] == '-') {
            text[i] = ':';
            ++replaced;
        }
    }
    return meterly_core::date_utils::parse_ts_timestamp(text);
}

std::string_view infer_provider(std::string_view model) {
    const auto starts = [&](std::initializer_list<std::string_view> prefixes) {
        return std::any_of(prefixes.begin(), prefixes.end(),
                           [&](std::string_view p) { return meterly_core::utils::lower_starts_with(model, p); });
    };
    // Groups are tried in order and the first matching prefix decides; "openrouter/..." matches
    // none of the earlier prefixes.
    if (starts({"claude-", "anthropic/", "anthropic."})) return "anthropic";
    if (starts({"gpt-", "o1", "o3", "o4", "openai/"})) return "openai";
    if (starts({"gemini", "google/"})) return "google";
    if (starts({"grok", "xai/"})) return "xai";
    if (starts({"openrouter/"})) return "openrouter";
    return "unknown";
}

// Parser and message are kept across files and elements so their buffers are reused; views read
// into message point into the parser's current document.
struct ChatFileReader::State {
    jsonl::Parser parser;
    Message message;
};

ChatFileReader::ChatFileReader() : state_(std::make_unique<State>()) {}
ChatFileReader::~ChatFileReader() = default;

meterly_core::Result<std::vector<CodebuffEntry>> ChatFileReader::read(const fs::path& path) {
    State& s = *state_;
    auto bytes = meterly_adapter_common::read_file(path);
    if (!bytes) return std::unexpected(bytes.error());

    std::vector<CodebuffEntry> records;
    simdjson::ondemand::document document;
    // A file that fails to parse or validate yields no records rather than an error.
    if (s.parser.iterate(bytes->data(), bytes->size(), bytes->capacity_from(bytes->data())).get(document) ||
        jsonl::validate_document(document, bytes->view())) {
        return records;
    }
    jsonl::Array array;
    if (document.get_array().get(array)) return records;

    // Names and the shared session text are built once per file and shared by all its records.
    const ChatNames names = chat_names(path);
    const meterly_core::types::SharedText session(names.session_id);
    std::optional<TimestampMs> chat_time;
    // Computed lazily, only for a record without its own time, then cached for the rest of the
    // file. It tries the chat id's time, then the file's modification time in ms, then 0.
    const auto fallback_time = [&] {
        if (!chat_time) {
            chat_time = chat_id_time(names.chat_id);
            if (!chat_time) chat_time = meterly_adapter_common::file_modified_ms_or(path, 0);
        }
        return *chat_time;
    };

    Message& m = s.message;
    for (auto element : array) {
        Value value;
        // An element error discards every record of the file, including those already gathered.
        if (std::move(element).get(value)) return std::vector<CodebuffEntry>{};
        // The message object is reused, so every field is cleared before the next element.
        m.variant.reset();
        m.role.reset();
        m.id.reset();
        m.credits = 0;
        m.timestamp.reset();
        m.created_at.reset();
        reset(m.metadata);
        bool is_object = false;
        const error_code error = visit_object(value, [&](std::string_view key, Value v) -> error_code {
            is_object = true;
            if (key == "variant") return jsonl::assign(m.variant, jsonl::non_empty_string_view(v));
            if (key == "role") return jsonl::assign(m.role, jsonl::non_empty_string_view(v));
            if (key == "id") return jsonl::assign(m.id, jsonl::non_empty_string_view(v));
            if (key == "credits") return jsonl::assign(m.credits, positive_number(v));
            if (key == "timestamp") return jsonl::assign(m.timestamp, time_value(v));
            if (key == "createdAt") return jsonl::assign(m.created_at, time_value(v));
            if (key == "metadata") return read_metadata(v, m.metadata);
            return simdjson::SUCCESS;
        });
        if (error) return std::vector<CodebuffEntry>{};
        // Non-objects and non-assistant messages add no record.
        if (!is_object || !is_assistant(m)) continue;

        const UsageReading reading = message_reading(m.metadata);
        // Credits from the merged usage reading win over the message's own "credits".
        const double credits = reading.credits > 0 ? reading.credits : m.credits;
        // A message is kept if it has any count or credits above 0; credits 0.5 with all counts 0
        // still makes a record.
        if (reading.counts.all_zero() && !(credits > 0)) {
            continue;
        }
        CodebuffEntry record;
        record.usage.input_tokens = reading.counts.input;
        record.usage.output_tokens = reading.counts.output;
        record.usage.cache_creation_input_tokens = reading.counts.cache_write;
        record.usage.cache_read_input_tokens = reading.counts.cache_read;
        record.reasoning_tokens = reading.counts.reasoning;
        record.credits = credits;
        // Copied because the view borrows from the parser's document.
        record.model = std::string(reading.model.value_or(kUnknownModel));
        record.provider = std::string(infer_provider(record.model));
        // Time precedence: "timestamp", then "createdAt", then metadata "timestamp", then the file
        // fallback.
        record.timestamp_ms = m.timestamp       ? *m.timestamp
                              : m.created_at    ? *m.created_at
                              : m.metadata.time ? *m.metadata.time
                                                : fallback_time();
        record.session = session;
        // Ids are scoped by session, as in "codebuff:<session id>:<id>", so equal ids in different
        // chats stay apart; without an id the field stays empty.
        if (m.id) {
            constexpr std::string_view kPrefix = "codebuff:";
            record.message_id.reserve(kPrefix.size() + names.session_id.size() + 1 + m.id->size());
            record.message_id.append(kPrefix).append(names.session_id).append(1, ':').append(*m.id);
        }
        records.push_back(std::move(record));
    }
    return records;
}

std::vector<std::string> pricing_candidates(const CodebuffEntry& record) {
    std::vector<std::string> names{record.model};
    if (record.provider == "unknown") return names;
    std::string prefixed = record.provider + "/";
    // Model "gpt-4o" with provider "openai" gives {"gpt-4o", "openai/gpt-4o"}; "openai/gpt-4o"
    // already carries the prefix and stays alone.
    if (!std::string_view(record.model).starts_with(prefixed)) names.push_back(prefixed + record.model);
    return names;
}

LoadedEntry to_loaded_entry(CodebuffEntry&& record, const PricingMap& pricing,
                            meterly_adapter_common::CandidateMemo& candidates_of) {
    // The first name with a cost above 0 prices the call (reasoning billed as
    // output), at the call's time.
    static constexpr meterly_adapter_common::PricingRule kRule{.cost =
                                                                   meterly_adapter_common::CostRule::first_positive};
    // The memo is keyed by model name, so the names are computed on the first record of each model
    // and reused afterwards.
    const std::vector<std::string>& candidates =
        candidates_of.of(record.model, [&] { return pricing_candidates(record); });
    const auto& u = record.usage;
    meterly_adapter_common::Call call;
    // Reasoning tokens go in as the fifth count.
    call.counts = {u.input_tokens, u.output_tokens, u.cache_creation_input_tokens, u.cache_read_input_tokens,
                   record.reasoning_tokens};
    call.model = std::move(record.model);
    call.id = std::move(record.message_id);
    call.session = std::move(record.session);
    call.timestamp_ms = record.timestamp_ms;
    call.pricing_time = record.timestamp_ms;
    return meterly_adapter_common::build_entry(std::move(call), candidates, &pricing, kRule);
}

// Each call builds a fresh memo, so nothing is reused between calls of this overload.
LoadedEntry to_loaded_entry(CodebuffEntry&& record, const PricingMap& pricing) {
    meterly_adapter_common::CandidateMemo candidates;
    return to_loaded_entry(std::move(record), pricing, candidates);
}

}  // namespace meterly_adapter_codebuff::parser

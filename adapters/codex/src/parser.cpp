/*
 * Reads one rollout file into a Rollout. read_records parses each line into RolloutLine and its
 * nested structs, each of which takes a key at most once through its own DeclaredFields slot.
 * RolloutReader::read's callback then folds the lines in file order. That fold carries state
 * across lines: whether a session_meta was seen, the latest turn_context model and the previous
 * token_count total. Texts in the structs are borrowed from the parser, so anything kept is copied
 * into std::string before the next line. The parser and the prefilter live in State, so one reader
 * reuses them for every file.
 */
#include "meterly_adapter_codex/parser.hpp"

#include <algorithm>

#include "meterly_adapter_common/borrowed_text.hpp"
#include "meterly_adapter_common/declared_field.hpp"
#include "meterly_adapter_common/file_time.hpp"
#include "meterly_adapter_common/jsonl_reader.hpp"
#include "meterly_adapter_common/path_components.hpp"
#include "meterly_core/line_scan.hpp"

namespace meterly_adapter_codex::parser {

namespace jsonl = meterly_adapter_common::jsonl;
using meterly_adapter_common::LineFile;

namespace {

// The objects a line nests. Texts are borrowed from the parser: valid until
// it reads the next line.

// "thread_spawn": {"parent_thread_id": ...}
struct ThreadSpawn {
    std::string_view parent;
    // Each key has its own index in seen, from 0 up to the count given to DeclaredFields, so
    // adding a key means raising that count. Keys not named are ignored.
    static error_code read(Object& object, ThreadSpawn& out) {
        jsonl::DeclaredFields<1> seen;
        return jsonl::for_each_field(object, [&](std::string_view key, jsonl::Value value) -> error_code {
            if (key == "parent_thread_id")
                return seen.read<0>([&] { return jsonl::read_non_empty_text(value, out.parent); });
            return simdjson::SUCCESS;
        });
    }
};

// "subagent": {"thread_spawn": {...}} (other sub-agents are a plain name)
struct Subagent {
    std::optional<ThreadSpawn> spawn;
    static error_code read(Object& object, Subagent& out) {
        jsonl::DeclaredFields<1> seen;
        return jsonl::for_each_field(object, [&](std::string_view key, jsonl::Value value) -> error_code {
            if (key == "thread_spawn") return seen.assign<0>(out.spawn, jsonl::lenient_object<ThreadSpawn>, value);
            return simdjson::SUCCESS;
        });
    }
};

// "source": {"subagent": ...} (a thread the user started is a plain name)
struct Source {
    std::optional<Subagent> subagent;
    static error_code read(Object& object, Source& out) {
        jsonl::DeclaredFields<1> seen;
        return jsonl::for_each_field(object, [&](std::string_view key, jsonl::Value value) -> error_code {
            if (key == "subagent") return seen.assign<0>(out.subagent, jsonl::lenient_object<Subagent>, value);
            return simdjson::SUCCESS;
        });
    }
};

// "history_base": {"thread_id": ...}
struct HistoryBase {
    std::string_view thread;
    static error_code read(Object& object, HistoryBase& out) {
        jsonl::DeclaredFields<1> seen;
        return jsonl::for_each_field(object, [&](std::string_view key, jsonl::Value value) -> error_code {
            if (key == "thread_id") return seen.read<0>([&] { return jsonl::read_non_empty_text(value, out.thread); });
            return simdjson::SUCCESS;
        });
    }
};

// "info" of a token_count.
struct TokenInfo {
    std::optional<Usage> total;
    std::optional<Usage> last;
    static error_code read(Object& object, TokenInfo& out) {
        jsonl::DeclaredFields<2> seen;
        return jsonl::for_each_field(object, [&](std::string_view key, jsonl::Value value) -> error_code {
            if (key == "total_token_usage") return seen.assign<0>(out.total, jsonl::lenient_object<Usage>, value);
            if (key == "last_token_usage") return seen.assign<1>(out.last, jsonl::lenient_object<Usage>, value);
            return simdjson::SUCCESS;
        });
    }
};

// "payload": the fields of the three line types read, each where it occurs.
struct Payload {
    std::string_view type;                    // event_msg: "token_count"
    std::string_view id;                      // session_meta
    std::string_view timestamp;               // session_meta
    std::string_view forked_from;             // session_meta
    std::string_view parent_thread;           // session_meta
    std::optional<Source> source;             // session_meta
    std::optional<HistoryBase> history_base;  // session_meta
    std::string_view model;                   // turn_context
    std::optional<TokenInfo> info;            // token_count; null: none

    // The nine keys of every line type are read into one struct; which of them matter is decided
    // by the line's type in RolloutReader::read.
    static error_code read(Object& object, Payload& out) {
        jsonl::DeclaredFields<9> seen;
        return jsonl::for_each_field(object, [&](std::string_view key, jsonl::Value value) -> error_code {
            if (key == "type") return seen.read<0>([&] { return jsonl::read_non_empty_text(value, out.type); });
            if (key == "id") return seen.read<1>([&] { return jsonl::read_non_empty_text(value, out.id); });
            if (key == "timestamp")
                return seen.read<2>([&] { return jsonl::read_non_empty_text(value, out.timestamp); });
            if (key == "forked_from_id")
                return seen.read<3>([&] { return jsonl::read_non_empty_text(value, out.forked_from); });
            if (key == "parent_thread_id")
                return seen.read<4>([&] { return jsonl::read_non_empty_text(value, out.parent_thread); });
            if (key == "source") return seen.assign<5>(out.source, jsonl::lenient_object<Source>, value);
            if (key == "history_base")
                return seen.assign<6>(out.history_base, jsonl::lenient_object<HistoryBase>, value);
            if (key == "model") return seen.read<7>([&] { return jsonl::read_non_empty_text(value, out.model); });
            if (key == "info") return seen.assign<8>(out.info, jsonl::lenient_object<TokenInfo>, value);
            return simdjson::SUCCESS;
        });
    }
};

struct RolloutLine {
    std::string_view timestamp;
    std::string_view type;
    std::optional<Payload> payload;

    static error_code read(Object& object, RolloutLine& out) {
        jsonl::DeclaredFields<3> seen;
        return jsonl::for_each_field(object, [&](std::string_view key, jsonl::Value value) -> error_code {
            if (key == "timestamp")
                return seen.read<0>([&] { return jsonl::read_non_empty_text(value, out.timestamp); });
            if (key == "type") return seen.read<1>([&] { return jsonl::read_non_empty_text(value, out.type); });
            if (key == "payload") return seen.assign<2>(out.payload, jsonl::lenient_object<Payload>, value);
            return simdjson::SUCCESS;
        });
    }
};

// A last usage with nothing but a total: the agent's estimate after a
// compaction or a rollback, no model call.
bool is_estimate(const Usage& last) { return (last.input | last.cached | last.cache_write | last.output) == 0; }

// An absent or empty id adds no link.
void add_link(std::vector<std::string>& links, std::string_view id) {
    if (!id.empty()) links.emplace_back(id);
}

}  // namespace

// A key that is missing leaves its count at the default 0.
error_code Usage::read(Object& object, Usage& out) {
    jsonl::DeclaredFields<6> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, jsonl::Value value) -> error_code {
        if (key == "input_tokens") return seen.assign<0>(out.input, jsonl::lenient_u64, value);
        if (key == "cached_input_tokens") return seen.assign<1>(out.cached, jsonl::lenient_u64, value);
        if (key == "cache_write_input_tokens") return seen.assign<2>(out.cache_write, jsonl::lenient_u64, value);
        if (key == "output_tokens") return seen.assign<3>(out.output, jsonl::lenient_u64, value);
        if (key == "reasoning_output_tokens") return seen.assign<4>(out.reasoning, jsonl::lenient_u64, value);
        if (key == "total_tokens") return seen.assign<5>(out.total, jsonl::lenient_u64, value);
        return simdjson::SUCCESS;
    });
}

// Strips "rollout-", then at most one of the two suffixes, then a leading time part. For example,
// "rollout-abc.jsonl" gives "abc", since "abc" is too short to hold a time part.
std::string thread_from_file_name(std::string_view name) {
    constexpr std::string_view kPrefix = "rollout-";
    if (name.starts_with(kPrefix)) name.remove_prefix(kPrefix.size());
    for (const std::string_view suffix : {std::string_view(".jsonl.zst"), std::string_view(".jsonl")}) {
        if (name.ends_with(suffix)) {
            name.remove_suffix(suffix.size());
            break;
        }
    }
    // "YYYY-MM-DDThh-mm-ss-" before the id.
    constexpr std::size_t kTimeLength = 19;
    // Only two characters of the time shape are checked. Any rest longer than 20 characters, with
    // '-' at index 19 and 'T' at index 10, loses its first 20.
    if (name.size() > kTimeLength + 1 && name[kTimeLength] == '-' && name[10] == 'T')
        name.remove_prefix(kTimeLength + 1);
    return std::string(name);
}

// Lines that hold none of these three quoted names are not of a type the reader uses.
struct RolloutReader::State {
    jsonl::Parser parser;
    const meterly_core::line_scan::LinePrefilter prefilter =
        meterly_core::line_scan::LinePrefilter::any({"\"session_meta\"", "\"turn_context\"", "\"token_count\""});
};

// State is only declared in the header, so it is built here, where its type is complete.
RolloutReader::RolloutReader() : state_(std::make_unique<State>()) {}
RolloutReader::~RolloutReader() = default;

meterly_core::Result<Rollout> RolloutReader::read(const LineFile& file) {
    State& s = *state_;
    // The modification time is needed only for a call whose line has no readable timestamp.
    meterly_adapter_common::FileTimeOnDemand file_time(file.path);
    Rollout rollout;
    bool meta_seen = false;
    std::string model;
    // The total of the latest token_count that had both usages, whether or not it counted as a
    // call.
    std::optional<Usage> previous_total;

    auto read = jsonl::read_records<RolloutLine>(file, &s.prefilter, s.parser, [&](RolloutLine&& line) {
        // A line without a payload object carries nothing that is read.
        if (!line.payload) return;
        const Payload& payload = *line.payload;
        if (line.type == "session_meta") {
            // Only the first session_meta names the file's thread and start. Later ones are copies
            // of a parent's and become links.
            if (!meta_seen) {
                meta_seen = true;
                rollout.thread = payload.id;
                rollout.started = meterly_core::date_utils::parse_ts_timestamp(payload.timestamp);
            } else {
                add_link(rollout.links, payload.id);
            }
            // These links are taken from every session_meta, the copied ones included.
            add_link(rollout.links, payload.forked_from);
            add_link(rollout.links, payload.parent_thread);
            if (payload.source && payload.source->subagent && payload.source->subagent->spawn) {
                add_link(rollout.links, payload.source->subagent->spawn->parent);
            }
            if (payload.history_base) add_link(rollout.links, payload.history_base->thread);
        } else if (line.type == "turn_context") {
            // The model holds until the next turn_context. A turn_context without a model clears
            // it to empty.
            model = payload.model;
        } else if (line.type == "event_msg" && payload.type == "token_count") {
            // A token_count without both usages neither counts nor moves previous_total, so the
            // next line is compared with the last complete one.
            if (!payload.info || !payload.info->total || !payload.info->last) return;
            const Usage& total = *payload.info->total;
            // A repeat of the previous totals, whether that one was a call or not.
            const bool repeat = previous_total && *previous_total == total;
            // The total is recorded before the checks below. So with totals A, A, B only the
            // second A is dropped, and a call after an estimate with the same total is dropped as
            // a repeat.
            previous_total = total;
            if (repeat || is_estimate(*payload.info->last)) return;
            // The time is filled in below.
            TokenCount call{total, *payload.info->last, 0, model};
            std::optional<TimestampMs> at;
            // A timestamp that does not parse is treated like a missing one.
            if (!line.timestamp.empty()) at = meterly_core::date_utils::parse_ts_timestamp(line.timestamp);
            call.at =
                at ? *at : file_time.get([] { return std::max<TimestampMs>(meterly_core::date_utils::utc_now(), 0); });
            rollout.calls.push_back(std::move(call));
        }
    });
    // A read error discards the whole rollout, including the calls already gathered.
    if (!read) return std::unexpected(std::move(read.error()));
    // No session_meta gave a non-empty id, so the thread comes from the file name.
    if (rollout.thread.empty()) {
        rollout.thread = thread_from_file_name(meterly_adapter_common::filename_text(file.path.native()));
    }
    return rollout;
}

}  // namespace meterly_adapter_codex::parser

/*
 * Turns a transcript file into call lines. read_records scans the file through a prefilter, parses
 * each remaining line with the shared parser and hands a decoded TranscriptLine to the callback.
 * Decoding nests TranscriptLine, Message, Usage and CacheCreation, each walking its object once
 * and marking its declared keys in DeclaredFields so a repeated key fails the line. The callback
 * keeps only assistant lines with a message, a usage, an id and a non-synthetic model whose counts
 * are not all zero, and fills in time, session and model. The parser, prefilter and session texts
 * live in State so one reader reuses them across files.
 */
#include "meterly_adapter_claude/parser.hpp"

#include <algorithm>
#include <optional>

#include "meterly_adapter_common/borrowed_text.hpp"
#include "meterly_adapter_common/declared_field.hpp"
#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_adapter_common/file_time.hpp"
#include "meterly_adapter_common/jsonl_reader.hpp"
#include "meterly_core/line_scan.hpp"
#include "meterly_core/saturating.hpp"

namespace meterly_adapter_claude::parser {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;
namespace jsonl = meterly_adapter_common::jsonl;

namespace {

// The agent's own lines: made locally, or an API error; they carry no usage.
constexpr std::string_view kSyntheticModel = "<synthetic>";

// An object read as T into `out` (`present` set); any other value leaves both.
template <class T>
error_code read_object(jsonl::Value value, T& out, bool& present) {
    // A value that is not an object is no error: it leaves out and present alone, so a usage given
    // as a string reads as no usage; only an error from reading the object is passed up.
    auto object = jsonl::lenient_object<T>(value);
    if (!object) return object.error();
    if (*object) {
        out = std::move(**object);
        present = true;
    }
    return simdjson::SUCCESS;
}

error_code read_stop_reason(jsonl::Value value, bool& stopped) {
    simdjson::ondemand::json_type type;
    if (const error_code error = value.type().get(type)) return error;
    // Any non-null value counts, including an empty string; a missing key leaves stopped false.
    stopped = type != simdjson::ondemand::json_type::null;
    return simdjson::SUCCESS;
}

}  // namespace

error_code CacheCreation::read(Object& object, CacheCreation& out) {
    jsonl::DeclaredFields<2> seen;
    // Keys not listed are passed over with SUCCESS; only the listed ones are tracked for repeats.
    return jsonl::for_each_field(object, [&](std::string_view key, jsonl::Value value) -> error_code {
        if (key == "ephemeral_5m_input_tokens") return seen.assign<0>(out.ephemeral_5m, jsonl::lenient_u64, value);
        if (key == "ephemeral_1h_input_tokens") return seen.assign<1>(out.ephemeral_1h, jsonl::lenient_u64, value);
        return simdjson::SUCCESS;
    });
}

error_code Usage::read(Object& object, Usage& out) {
    jsonl::DeclaredFields<5> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, jsonl::Value value) -> error_code {
        if (key == "input_tokens") return seen.assign<0>(out.input, jsonl::lenient_u64, value);
        if (key == "output_tokens") return seen.assign<1>(out.output, jsonl::lenient_u64, value);
        if (key == "cache_creation_input_tokens") return seen.assign<2>(out.cache_creation, jsonl::lenient_u64, value);
        if (key == "cache_read_input_tokens") return seen.assign<3>(out.cache_read, jsonl::lenient_u64, value);
        if (key == "cache_creation") {
            // Only the split matters here: present is local and discarded, so a cache_creation
            // that is not an object leaves both nested counts at 0.
            bool present = false;
            return seen.read<4>([&] { return read_object(value, out.split, present); });
        }
        return simdjson::SUCCESS;
    });
}

error_code Message::read(Object& object, Message& out) {
    jsonl::DeclaredFields<4> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, jsonl::Value value) -> error_code {
        // Empty or blank text leaves id empty, which the reader then treats as no id.
        if (key == "id") return seen.read<0>([&] { return jsonl::read_non_empty_text(value, out.id); });
        if (key == "model") return seen.read<1>([&] { return jsonl::read_non_empty_text(value, out.model); });
        if (key == "stop_reason") return seen.read<2>([&] { return read_stop_reason(value, out.stopped); });
        if (key == "usage") return seen.read<3>([&] { return read_object(value, out.usage, out.has_usage); });
        return simdjson::SUCCESS;
    });
}

error_code TranscriptLine::read(Object& object, TranscriptLine& out) {
    jsonl::DeclaredFields<4> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, jsonl::Value value) -> error_code {
        if (key == "type") return seen.read<0>([&] { return jsonl::read_non_empty_text(value, out.type); });
        if (key == "timestamp") return seen.read<1>([&] { return jsonl::read_non_empty_text(value, out.timestamp); });
        if (key == "sessionId") return seen.read<2>([&] { return jsonl::read_non_empty_text(value, out.session_id); });
        if (key == "message") return seen.read<3>([&] { return read_object(value, out.message, out.has_message); });
        return simdjson::SUCCESS;
    });
}

struct TranscriptReader::State {
    jsonl::Parser parser;
    // Every call line holds its usage object.
    meterly_core::line_scan::LinePrefilter prefilter = meterly_core::line_scan::LinePrefilter::all({"\"usage\""});
    // Kept across files, so every file read by this reader maps session ids through the same
    // SessionText.
    common::SessionText sessions;
};

TranscriptReader::TranscriptReader() : state_(std::make_unique<State>()) {}

TranscriptReader::~TranscriptReader() = default;

meterly_core::Result<std::vector<CallLine>> TranscriptReader::read(const fs::path& path) {
    State& s = *state_;
    // Consulted only when a call line lacks a parsable timestamp; get_or then falls back to the
    // current time.
    common::FileTimeOnDemand file_time(path);
    std::vector<CallLine> calls;
    auto read = jsonl::read_records<TranscriptLine>(path, &s.prefilter, s.parser, [&](TranscriptLine&& line) {
        const Message& message = line.message;
        // The prefilter only looks for the text "usage", so these checks still decide: a user
        // line, or an assistant line whose model is <synthetic>, is dropped here.
        if (line.type != "assistant" || !line.has_message || !message.has_usage || message.id.empty() ||
            message.model == kSyntheticModel) {
            return;
        }
        const Usage& usage = message.usage;
        CallLine call;
        // Saturating, so two huge nested counts cap at the maximum instead of wrapping to a small
        // number.
        const std::uint64_t nested = meterly_core::saturating_add(usage.split.ephemeral_5m, usage.split.ephemeral_1h);
        call.counts =
            TokenCounts{usage.input, usage.output, std::max(usage.cache_creation, nested), usage.cache_read, 0};
        // A line whose every count is 0 is no call, even with a valid id.
        if (call.counts.all_zero()) return;
        call.one_hour_writes = usage.split.ephemeral_1h;

        std::optional<TimestampMs> time;
        // An unparsable timestamp leaves time empty, just as a missing one does.
        if (!line.timestamp.empty()) time = meterly_core::date_utils::parse_ts_timestamp(line.timestamp);
        call.timestamp_ms =
            time ? *time : file_time.get_or(std::max<TimestampMs>(meterly_core::date_utils::utc_now(), 0));
        // id and model are borrowed from the parser, so they are copied into the line's own
        // strings here.
        call.message_id = message.id;
        call.session = s.sessions.of(line.session_id);
        call.model = message.model;
        call.stopped = message.stopped;
        calls.push_back(std::move(call));
    });
    // A read error discards the calls already gathered from this file, so none of its lines reach
    // the table.
    if (!read) return std::unexpected(std::move(read.error()));
    return calls;
}

}  // namespace meterly_adapter_claude::parser

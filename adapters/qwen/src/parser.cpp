/*
 * Turns Qwen Code chat files into priced usage entries. QwenLine::read and QwenUsageMetadata::read
 * pull the declared keys out of each JSON line and reject the line when a declared key repeats.
 * ChatFileReader::read streams one file through the parser and prefilter kept in State, keeps
 * assistant lines with usage, reconciles their counts with the reported total, and fills in time,
 * session and model fallbacks. It then builds each entry against candidate model names memoised
 * per reader. read_chat_file does the same with a reader made for a single call.
 */
#include "meterly_adapter_qwen/parser.hpp"

#include <algorithm>
#include <optional>

#include "meterly_adapter_common/borrowed_text.hpp"
#include "meterly_adapter_common/declared_field.hpp"
#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_adapter_common/file_time.hpp"
#include "meterly_adapter_common/jsonl_reader.hpp"
#include "meterly_adapter_common/physical_id.hpp"
#include "meterly_adapter_common/pricing_candidates.hpp"
#include "meterly_adapter_common/total_adjustment.hpp"
#include "meterly_adapter_common/utf8_lossy.hpp"
#include "meterly_adapter_qwen/detail/parser.hpp"
#include "meterly_adapter_qwen/paths.hpp"
#include "meterly_core/date_utils.hpp"
#include "meterly_core/line_scan.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_qwen::parser {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;
namespace jsonl = meterly_adapter_common::jsonl;
using meterly_core::date_utils::TimestampMs;
using meterly_core::types::SharedText;

namespace {

// Used for the model, the project or the file stem when they are absent, and for a stem that is
// not valid UTF-8.
constexpr std::string_view kUnknown = "unknown";

// "usageMetadata": an object, or null for none; any other value rejects the line.
error_code read_usage(jsonl::Value value, QwenLine& out) {
    // The type is checked before get_object, so null leaves has_usage false (no usage) instead of
    // failing, while a string or array rejects the whole line.
    simdjson::ondemand::json_type type;
    if (const error_code error = value.type().get(type)) return error;
    if (type == simdjson::ondemand::json_type::null) return simdjson::SUCCESS;
    if (type != simdjson::ondemand::json_type::object) return jsonl::kInvalidRecord;
    Object usage;
    if (const error_code error = value.get_object().get(usage)) return error;
    if (const error_code error = QwenUsageMetadata::read(usage, out.usage)) return error;
    out.has_usage = true;
    return simdjson::SUCCESS;
}

}  // namespace

// Keys outside the five are ignored. Each declared key has its own slot in `seen`, so a second
// "promptTokenCount" in one object returns an error and drops the line. lenient_u64 turns values
// such as 12.0, -3, "12" or null into 0 rather than failing.
error_code QwenUsageMetadata::read(Object& object, QwenUsageMetadata& out) {
    jsonl::DeclaredFields<5> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, jsonl::Value value) -> error_code {
        if (key == "promptTokenCount") return seen.assign<0>(out.prompt_token_count, jsonl::lenient_u64, value);
        if (key == "candidatesTokenCount") return seen.assign<1>(out.candidates_token_count, jsonl::lenient_u64, value);
        if (key == "thoughtsTokenCount") return seen.assign<2>(out.thoughts_token_count, jsonl::lenient_u64, value);
        if (key == "cachedContentTokenCount")
            return seen.assign<3>(out.cached_content_token_count, jsonl::lenient_u64, value);
        if (key == "totalTokenCount") return seen.assign<4>(out.total_token_count, jsonl::lenient_u64, value);
        return simdjson::SUCCESS;
    });
}

// Only the five declared keys are tracked, so unknown keys may repeat freely. A repeated "type" or
// "usageMetadata" rejects the line. Non-text values for the text keys leave them empty, and empty
// means absent.
error_code QwenLine::read(Object& object, QwenLine& out) {
    jsonl::DeclaredFields<5> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, jsonl::Value value) -> error_code {
        if (key == "type") return seen.read<0>([&] { return jsonl::read_non_empty_text(value, out.type); });
        if (key == "timestamp") return seen.read<1>([&] { return jsonl::read_non_empty_text(value, out.timestamp); });
        if (key == "sessionId") return seen.read<2>([&] { return jsonl::read_non_empty_text(value, out.session_id); });
        if (key == "model") return seen.read<3>([&] { return jsonl::read_non_empty_text(value, out.model); });
        // read_usage takes the whole line because it sets has_usage as well as the counts.
        if (key == "usageMetadata") return seen.read<4>([&] { return read_usage(value, out); });
        return simdjson::SUCCESS;
    });
}

// The model text is used unchanged, without trimming or case folding, so " Q " yields " Q ",
// "qwen/ Q " and "alibaba/ Q ".
std::vector<std::string> qwen_model_candidates(std::string_view model) {
    std::vector<std::string> candidates;
    candidates.reserve(3);
    candidates.emplace_back(model);
    candidates.push_back("qwen/" + std::string(model));
    candidates.push_back("alibaba/" + std::string(model));
    return candidates;
}

// Holds what a reader reuses across files: one parser, one prefilter and the candidate memo.
// `pricing` is a reference, so the map must outlive the reader.
struct ChatFileReader::State {
    const PricingMap& pricing;
    jsonl::Parser parser;
    meterly_core::line_scan::LinePrefilter prefilter =
        meterly_core::line_scan::LinePrefilter::all({"\"usageMetadata\""});
    // Each model's candidate names, built once per reader.
    meterly_adapter_common::CandidateMemo candidates;

    // Returns a reference into the memo, which is used at once for build_entry.
    const std::vector<std::string>& candidates_of(std::string_view model) {
        return candidates.of(model, [&] { return qwen_model_candidates(model); });
    }

    explicit State(const PricingMap& map) : pricing(map) {}
};

ChatFileReader::ChatFileReader(const PricingMap& pricing) : state_(std::make_unique<State>(pricing)) {}

ChatFileReader::~ChatFileReader() = default;

meterly_core::Result<std::vector<LoadedEntry>> ChatFileReader::read(const fs::path& path) {
    State& s = *state_;
    // The lossy UTF-8 form of the path goes into every id, so ids are text even for paths that are
    // not UTF-8.
    const std::string displayed = meterly_adapter_common::utf8_lossy(path.native());

    // A line without a usable time takes the file's modification time, else now.
    meterly_adapter_common::FileTimeOnDemand file_time(path);
    // The file's time is looked up only when some line needs it. utc_now is clamped to 0 so a
    // clock before the epoch never gives a negative time.
    const auto fallback_ms = [&] {
        return file_time.get([] { return std::max<TimestampMs>(meterly_core::date_utils::utc_now(), 0); });
    };

    // For ".../projects/web/chats/abc.jsonl" the file session becomes "web-abc". A path without
    // that pattern gives "unknown-abc".
    const std::string project = paths::project_from_file(path).value_or(std::string(kUnknown));
    const std::string stem = path.stem().native();
    // A stem that is not valid UTF-8 is replaced whole by "unknown", not repaired byte by byte.
    const SharedText file_session(project + "-" +
                                  (meterly_core::utils::is_valid_utf8(stem) ? stem : std::string(kUnknown)));
    // Remembers the last session text, so consecutive lines with the same id share one SharedText.
    // A new one is made only when the id changes.
    SharedText line_session;

    std::vector<LoadedEntry> entries;
    // `index` counts every line, empty and rejected ones included, so an entry's id is its
    // physical line position.
    auto read = jsonl::read_records<QwenLine>(path, &s.prefilter, s.parser, [&](QwenLine&& line, std::size_t index) {
        // The comparison is exact and case-sensitive on the trimmed text: " assistant " passes,
        // "Assistant" does not.
        if (line.type != "assistant" || !line.has_usage) return;
        const QwenUsageMetadata& usage = line.usage;
        common::Call call;
        // The third slot is left 0 because the format reports no cache-creation count. The tests
        // expect it 0 on every entry.
        call.counts = common::TokenCounts{usage.prompt_token_count, usage.candidates_token_count, 0,
                                          usage.cached_content_token_count, usage.thoughts_token_count};
        // Both helpers read totalTokenCount in this order. Their joint effect is recorded in the
        // tests: prompt 100, candidates 0, thoughts 5, cached 10, total 150 becomes output 35.
        common::take_cache_out_of_prompt(call.counts, usage.total_token_count);
        common::apply_total_adjustment(call.counts, usage.total_token_count);
        // A line whose counts are all zero after adjustment, such as
        // {"promptTokenCount":0,"totalTokenCount":0}, makes no entry.
        if (call.counts.all_zero()) return;

        std::optional<TimestampMs> parsed;
        // An unparsable text gives nullopt and falls back. For example, "2025-01-02 03:04:05"
        // without 'T' or zone takes the file time in the tests.
        if (!line.timestamp.empty()) parsed = meterly_core::date_utils::parse_ts_timestamp(line.timestamp);
        call.timestamp_ms = parsed ? *parsed : fallback_ms();
        // Prices are chosen for the moment the call was made, including when that moment is the
        // fallback.
        call.pricing_time = call.timestamp_ms;

        if (line.session_id.empty()) {
            call.session = file_session;
        } else {
            // The view is compared first so that a run of lines with the same session allocates
            // only once.
            if (line_session.view() != line.session_id) line_session = SharedText(line.session_id);
            call.session = line_session;
        }
        call.model = line.model.empty() ? kUnknown : line.model;
        call.id = common::physical_id_from_display(displayed, index);
        const auto& candidates = s.candidates_of(call.model);
        entries.push_back(common::build_entry(std::move(call), candidates, &s.pricing, {}));
    });
    // A failure from read_records discards the entries collected so far rather than returning a
    // partial file.
    if (!read) return std::unexpected(std::move(read.error()));
    return entries;
}

// A fresh reader means a fresh parser and an empty memo on every call.
meterly_core::Result<std::vector<LoadedEntry>> read_chat_file(const fs::path& path, const PricingMap& pricing) {
    return ChatFileReader(pricing).read(path);
}

}  // namespace meterly_adapter_qwen::parser

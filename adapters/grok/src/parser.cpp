/*
 * Turns one Grok session's updates.jsonl, plus an optional summary.json, into priced usage
 * entries. Each line is read with simdjson on-demand into nested records (line, params, update,
 * usage, per-model usage), and every reader ignores unknown keys. SessionReader keeps one parser,
 * a prefilter keyed on the quoted "turn_completed" text, a per-model memo of pricing names and a
 * per-file set of row identities. read() takes the session and default model from the summary,
 * splits each completed turn by model, divides input into plain, cache-read and cache-write parts,
 * drops repeated rows within the file and hands each row to build_entry.
 */
#include "meterly_adapter_grok/parser.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_adapter_common/file_time.hpp"
#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/json_fields.hpp"
#include "meterly_adapter_common/jsonl_reader.hpp"
#include "meterly_adapter_common/path_components.hpp"
#include "meterly_adapter_common/pricing_candidates.hpp"
#include "meterly_core/line_scan.hpp"
#include "meterly_core/saturating.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_grok::parser {

namespace fs = std::filesystem;
namespace jsonl = meterly_adapter_common::jsonl;
using jsonl::declared_count;
using jsonl::declared_nested;
using jsonl::declared_text;
using jsonl::Value;
using meterly_core::types::SharedText;
using meterly_core::types::TokenUsage;

namespace {

// Ceiling for times that would overflow: unsigned values above it and seconds whose times-1000
// product overflows are held here.
constexpr TimestampMs kMaxMs = std::numeric_limits<TimestampMs>::max();
// 10^10 ticks make one dollar, so 25000000000 ticks report 2.5 dollars.
constexpr double kTicksPerDollar = 1e10;

// Keeps the raw Number, not a converted count, so line_time_ms can tell integers from floats. The
// DeclaredFields slot at Index rejects a second occurrence of the key.
template <unsigned Index, unsigned Count>
error_code declared_number(jsonl::DeclaredFields<Count>& seen, Value value, std::optional<Number>& out) {
    return seen.template read<Index>([&] { return jsonl::assign(out, jsonl::number_of(value)); });
}

// "modelUsage": an object from model name to counts, or null for none.
error_code read_model_usage(Value value, GrokUsage& out) {
    // The type is checked first so that null clears the usage instead of failing the read.
    simdjson::ondemand::json_type type;
    if (const error_code error = value.type().get(type)) return error;
    if (type == simdjson::ondemand::json_type::null) {
        out.model_usage.reset();
        return simdjson::SUCCESS;
    }
    if (type != simdjson::ondemand::json_type::object) return jsonl::kInvalidRecord;
    Object object;
    if (const error_code error = value.get_object().get(object)) return error;
    std::vector<std::pair<std::string_view, GrokModelUsage>> rows;
    const error_code error = jsonl::for_each_field(object, [&](std::string_view model, Value counts) -> error_code {
        std::optional<GrokModelUsage> usage;
        if (const error_code e = jsonl::read_nested(counts, usage)) return e;
        if (!usage) return jsonl::kInvalidRecord;  // null is not a model's usage
        rows.emplace_back(model, *usage);
        return simdjson::SUCCESS;
    });
    if (error) return error;
    // Sorting by name puts any repeated model next to its twin, so one adjacent_find pass finds
    // it. For example, keys b, a, b sort to a, b, b and the line is rejected. stable_sort keeps
    // input order among equal names.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto repeated =
        std::adjacent_find(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first == b.first; });
    if (repeated != rows.end()) return jsonl::kInvalidRecord;
    out.model_usage = std::move(rows);
    return simdjson::SUCCESS;
}

// A number truncated toward zero when it is at least 1, held at the largest
// TimestampMs; none otherwise.
std::optional<TimestampMs> positive_whole(const Number& number) {
    // Examples: unsigned 0 gives none, and 5 gives 5. A float of 0.9 truncates to 0 and gives
    // none. NaN fails the negated comparison and also gives none.
    switch (number.kind) {
        case Number::Kind::unsigned_integer:
            if (number.u < 1) return std::nullopt;
            return static_cast<TimestampMs>(std::min<std::uint64_t>(number.u, kMaxMs));
        case Number::Kind::negative_integer:
            return std::nullopt;
        case Number::Kind::floating:
            if (!(std::trunc(number.d) >= 1.0)) return std::nullopt;
            return meterly_core::saturating_f64_to_i64(number.d);
    }
    // Reached only for a kind outside the three handled above.
    return std::nullopt;
}

}  // namespace

namespace {

// The seven counts shared by a turn's usage and each model's share of it
// (fields 0 to 6); none when `key` is not one of them.
template <unsigned Count>
std::optional<error_code> read_count(jsonl::DeclaredFields<Count>& seen, std::string_view key, Value value,
                                     GrokModelUsage& out) {
    // Slots 0 to 6 belong to these keys in every caller. GrokUsage reserves slot 7 for
    // "modelUsage", so new keys need a free index and a larger DeclaredFields.
    if (key == "inputTokens") return declared_count<0>(seen, value, out.input_tokens);
    if (key == "outputTokens") return declared_count<1>(seen, value, out.output_tokens);
    if (key == "cachedReadTokens") return declared_count<2>(seen, value, out.cached_read_tokens);
    if (key == "cacheCreationTokens") return declared_count<3>(seen, value, out.cache_creation_tokens);
    if (key == "reasoningTokens") return declared_count<4>(seen, value, out.reasoning_tokens);
    if (key == "totalTokens") return declared_count<5>(seen, value, out.total_tokens);
    if (key == "costUsdTicks") return declared_count<6>(seen, value, out.cost_usd_ticks);
    return std::nullopt;
}

}  // namespace

error_code GrokModelUsage::read(Object& object, GrokModelUsage& out) {
    jsonl::DeclaredFields<7> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        // Keys other than the seven counts yield nullopt and are skipped as success.
        return read_count(seen, key, value, out).value_or(simdjson::SUCCESS);
    });
}

error_code GrokUsage::read(Object& object, GrokUsage& out) {
    jsonl::DeclaredFields<8> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        // The shared counts are tried first; only a key that is not one of them reaches the
        // "modelUsage" check.
        if (auto counted = read_count(seen, key, value, out.counts)) return *counted;
        if (key == "modelUsage") return seen.read<7>([&] { return read_model_usage(value, out); });
        return simdjson::SUCCESS;
    });
}

error_code GrokUpdate::read(Object& object, GrokUpdate& out) {
    jsonl::DeclaredFields<2> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        if (key == "sessionUpdate") return declared_text<0>(seen, value, out.session_update);
        if (key == "usage") return declared_nested<1>(seen, value, out.usage);
        return simdjson::SUCCESS;
    });
}

error_code GrokMeta::read(Object& object, GrokMeta& out) {
    jsonl::DeclaredFields<2> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        if (key == "eventId") return declared_text<0>(seen, value, out.event_id);
        if (key == "agentTimestampMs") return declared_number<1>(seen, value, out.agent_timestamp_ms);
        return simdjson::SUCCESS;
    });
}

error_code GrokParams::read(Object& object, GrokParams& out) {
    jsonl::DeclaredFields<3> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        if (key == "sessionId") return declared_text<0>(seen, value, out.session_id);
        if (key == "update") return declared_nested<1>(seen, value, out.update);
        if (key == "_meta") return declared_nested<2>(seen, value, out.meta);
        return simdjson::SUCCESS;
    });
}

error_code GrokUpdateLine::read(Object& object, GrokUpdateLine& out) {
    jsonl::DeclaredFields<2> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        // "timestamp" is in seconds; line_time_ms converts it only when agentTimestampMs gives no
        // usable value.
        if (key == "timestamp") return declared_number<0>(seen, value, out.timestamp);
        if (key == "params") return declared_nested<1>(seen, value, out.params);
        return simdjson::SUCCESS;
    });
}

error_code GrokSummaryInfo::read(Object& object, GrokSummaryInfo& out) {
    jsonl::DeclaredFields<1> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        if (key == "id") return declared_text<0>(seen, value, out.id);
        return simdjson::SUCCESS;
    });
}

error_code GrokSummary::read(Object& object, GrokSummary& out) {
    jsonl::DeclaredFields<2> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        if (key == "current_model_id") return declared_text<0>(seen, value, out.current_model_id);
        if (key == "info") return declared_nested<1>(seen, value, out.info);
        return simdjson::SUCCESS;
    });
}

TimestampMs line_time_ms(const GrokUpdateLine& line) {
    if (line.params && line.params->meta && line.params->meta->agent_timestamp_ms) {
        if (auto ms = positive_whole(*line.params->meta->agent_timestamp_ms)) return *ms;
    }
    if (line.timestamp) {
        if (auto seconds = positive_whole(*line.timestamp)) {
            TimestampMs ms = 0;
            // Overflow of seconds times 1000 saturates to kMaxMs instead of wrapping.
            return __builtin_mul_overflow(*seconds, TimestampMs{1000}, &ms) ? kMaxMs : ms;
        }
    }
    return 0;
}

std::span<const ModelUsageRow> model_usage_rows(const GrokUsage& usage, std::string_view default_model,
                                                ModelUsageRow& single) {
    // An empty "modelUsage" object falls back to the turn's own counts, just like a missing one.
    if (usage.model_usage && !usage.model_usage->empty()) return *usage.model_usage;
    // `single` belongs to the caller, so the one-row span stays valid after return. Its name
    // borrows default_model, which must outlive the span.
    single = {default_model, usage.counts};
    return {&single, 1};
}

// "[grok] grok-4-build" gives grok-4-build, xai/grok-4-build, x-ai/grok-4-build, grok-4,
// xai/grok-4 and x-ai/grok-4. Without "-build", b equals m and push_unique leaves only three
// names. The prefix is stripped before trimming, so leading spaces keep it. A name that is blank
// after trimming gets no candidates.
std::vector<std::string> pricing_candidates(std::string_view model) {
    constexpr std::string_view kPrefix = "[grok] ";
    constexpr std::string_view kBuild = "-build";
    if (model.starts_with(kPrefix)) model.remove_prefix(kPrefix.size());
    const std::string_view m = meterly_core::utils::trim_unicode_whitespace(model);
    std::vector<std::string> names;
    if (m.empty()) return names;
    const std::string_view b = m.ends_with(kBuild) ? m.substr(0, m.size() - kBuild.size()) : m;
    for (const std::string_view name : {m, b}) {
        meterly_adapter_common::push_unique(names, std::string(name));
        meterly_adapter_common::push_unique(names, "xai/" + std::string(name));
        meterly_adapter_common::push_unique(names, "x-ai/" + std::string(name));
    }
    return names;
}

// The candidate list is built once per model and reused from the memo. An exact catalog match is
// sought before any match at all. Rotation moves the chosen name to the front but keeps the cyclic
// order: [a,b,c,d] with index 2 becomes [c,d,a,b]. If nothing is priced, the list stays as built.
const std::vector<std::string>& ModelCandidates::of(std::string_view model) {
    return memo_.of(model, [&] {
        auto names = pricing_candidates(model);
        auto index = meterly_adapter_common::first_priced_candidate(
            pricing_, names, meterly_adapter_common::CandidateLookup::find_exact);
        if (!index) index = meterly_adapter_common::first_priced_candidate(pricing_, names);
        if (index) std::rotate(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(*index), names.end());
        return names;
    });
}

struct SessionReader::State {
    const PricingMap& pricing;
    jsonl::Parser parser;
    const meterly_core::line_scan::LinePrefilter prefilter =
        meterly_core::line_scan::LinePrefilter::all({"\"turn_completed\""});
    ModelCandidates candidates;
    // Cleared at the start of each read(), so repeated rows are dropped only within one file.
    std::unordered_set<std::string> seen;  // row identities of the file being read
    // Reused buffer, so building each key does not allocate a fresh string.
    std::string identity;

    explicit State(const PricingMap& map) : pricing(map), candidates(map) {}

    // True the first time a row identity is met in the file.
    bool first_in_file(std::string_view event_id, std::string_view session, TimestampMs time, std::string_view model,
                       const std::uint64_t (&counts)[5]) {
        identity.clear();
        // Key with an event id: "<event id>|<model>". Key without one: session, time, model and
        // the five counts, for example "s|1700000000000|grok-4|10|5|0|0|0".
        if (!event_id.empty()) {
            identity.append(event_id).append(1, '|').append(model);
        } else {
            identity.append(session).append(1, '|').append(std::to_string(time)).append(1, '|').append(model);
            for (const std::uint64_t count : counts) identity.append(1, '|').append(std::to_string(count));
        }
        return seen.insert(identity).second;
    }
};

SessionReader::SessionReader(const PricingMap& pricing) : state_(std::make_unique<State>(pricing)) {}
SessionReader::~SessionReader() = default;

meterly_core::Result<std::vector<LoadedEntry>> SessionReader::read(const paths::GrokSessionFiles& files) {
    State& s = *state_;
    s.seen.clear();

    // The session defaults to the name of the directory holding updates.jsonl, or "unknown" when
    // that name is empty or not valid UTF-8.
    const std::string_view directory =
        meterly_adapter_common::filename_text(meterly_adapter_common::parent_path_text(files.updates.native()));
    std::string session(!directory.empty() && meterly_core::utils::is_valid_utf8(directory) ? directory : "unknown");
    std::string default_model = "unknown";
    // An unreadable or unparsable summary is ignored and the defaults stand. A non-empty info.id
    // replaces the session, and current_model_id becomes the model for turns without "modelUsage".
    if (files.summary) {
        if (auto bytes = meterly_adapter_common::read_file(*files.summary)) {
            if (auto summary = jsonl::read_document<GrokSummary>(s.parser, *bytes)) {
                if (summary->info && !summary->info->id.empty()) session = std::string(summary->info->id);
                if (!summary->current_model_id.empty()) default_model = std::string(summary->current_model_id);
            }
        }
    }
    const SharedText file_session(std::move(session));
    SharedText line_session;

    std::vector<LoadedEntry> entries;
    auto read = jsonl::read_records<GrokUpdateLine>(files.updates, &s.prefilter, s.parser, [&](GrokUpdateLine&& line) {
        if (!line.params || !line.params->update) return;
        const GrokParams& params = *line.params;
        const GrokUpdate& update = *params.update;
        if (update.session_update != "turn_completed" || !update.usage) return;

        const TimestampMs time = line_time_ms(line);
        const std::string_view event_id = params.meta ? params.meta->event_id : std::string_view();
        const SharedText* session_key = &file_session;
        if (!params.session_id.empty()) {
            // A new SharedText is made only when the line's session id differs from the previous
            // one, so runs of lines with the same id share it.
            if (line_session.view() != params.session_id) line_session = SharedText(params.session_id);
            session_key = &line_session;
        }
        ModelUsageRow single;
        for (const auto& [model, row] : model_usage_rows(*update.usage, default_model, single)) {
            // Input includes the cache parts, so they are carved out in order, each capped by what
            // remains. With input 100, cache read 30 and cache write 80: cache_read is 30,
            // after_read is 70, cache_creation is capped to 70 and input becomes 0. The caps keep
            // the unsigned subtractions from wrapping.
            const std::uint64_t cache_read = std::min(row.cached_read_tokens, row.input_tokens);
            const std::uint64_t after_read = row.input_tokens - cache_read;
            const std::uint64_t cache_creation = std::min(row.cache_creation_tokens, after_read);
            const std::uint64_t input = after_read - cache_creation;
            const std::uint64_t counts[5] = {input, row.output_tokens, cache_read, cache_creation,
                                             row.reasoning_tokens};
            // A row counts only when some part is above zero; reasoning alone is enough.
            if ((input | row.output_tokens | cache_read | cache_creation | row.reasoning_tokens) == 0) continue;
            if (!s.first_in_file(event_id, session_key->view(), time, model, counts)) continue;

            meterly_adapter_common::Call call;
            // Reasoning only decides whether a row counts; it is neither reported nor billed.
            call.counts = {input, row.output_tokens, cache_creation, cache_read, 0};
            call.model = std::string(model);
            // The id may be empty. The loader keeps every entry with an empty id rather than
            // de-duplicating it.
            call.id = std::string(event_id);
            // A cost of zero leaves reported_cost unset, so kPricingRule prices the row from the
            // catalog.
            if (row.cost_usd_ticks != 0) call.reported_cost = static_cast<double>(row.cost_usd_ticks) / kTicksPerDollar;
            call.session = *session_key;
            call.timestamp_ms = time;
            call.pricing_time = time;
            LoadedEntry entry =
                meterly_adapter_common::build_entry(std::move(call), s.candidates.of(model), &s.pricing, kPricingRule);
            entries.push_back(std::move(entry));
        }
    });
    // A failed file read discards the entries gathered so far and returns only the error.
    if (!read) return std::unexpected(std::move(read.error()));
    return entries;
}

meterly_core::Result<std::vector<LoadedEntry>> parse_session_files(const paths::GrokSessionFiles& files,
                                                                   const PricingMap& pricing) {
    // Builds a fresh reader per call, so nothing is shared between sessions. SessionReader keeps
    // the parser and price memo across many files.
    return SessionReader(pricing).read(files);
}

}  // namespace meterly_adapter_grok::parser

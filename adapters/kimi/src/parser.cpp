/*
 * Reads Kimi wire logs into usage entries and prices them. Each record's read function accepts
 * each declared key once through DeclaredFields and fails the object on a repeat.
 * WireFileReader::read streams one file through a line prefilter and a JSON parser shared across
 * files. It turns usage records, and status updates that carry token_usage, into KimiUsageEntry
 * values that all share the file's session text. Status updates take the default model of the
 * file's data root, read from config.json once per root. kimi_entry_to_loaded then chooses
 * candidate model names, memoised separately for each side of the K2.6 switch, and hands the
 * counts to build_entry for costing.
 */
#include "meterly_adapter_kimi/parser.hpp"

#include <cmath>
#include <map>

#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_adapter_common/file_time.hpp"
#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/json_fields.hpp"
#include "meterly_adapter_common/jsonl_reader.hpp"
#include "meterly_adapter_common/path_components.hpp"
#include "meterly_adapter_common/physical_id.hpp"
#include "meterly_adapter_common/pricing_candidates.hpp"
#include "meterly_adapter_common/total_adjustment.hpp"
#include "meterly_adapter_common/utf8_lossy.hpp"
#include "meterly_adapter_kimi/detail/parser.hpp"
#include "meterly_core/cost.hpp"
#include "meterly_core/line_scan.hpp"
#include "meterly_core/saturating.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_kimi::parser {

namespace fs = std::filesystem;
namespace jsonl = meterly_adapter_common::jsonl;
using jsonl::Value;

namespace {

// Stripped from a usage record's model, so that "kimi-code/x" is priced as "x".
constexpr std::string_view kCodePrefix = "kimi-code/";
// Instants from this one on price "kimi-for-coding" as Kimi K2.6.
constexpr TimestampMs kK26SwitchMs = 1776698890072;

}  // namespace

// Each declared key has its own index into `seen`, so a second occurrence of the same key fails
// the whole object. Unknown keys return success and are skipped.
error_code KimiTokenUsage::read(Object& object, KimiTokenUsage& out) {
    jsonl::DeclaredFields<5> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        if (key == "input_other") return jsonl::declared_count<0>(seen, value, out.input_other);
        if (key == "output") return jsonl::declared_count<1>(seen, value, out.output);
        if (key == "input_cache_creation") return jsonl::declared_count<2>(seen, value, out.input_cache_creation);
        if (key == "input_cache_read") return jsonl::declared_count<3>(seen, value, out.input_cache_read);
        if (key == "total") return jsonl::declared_count<4>(seen, value, out.total);
        return simdjson::SUCCESS;
    });
}

error_code KimiWirePayload::read(Object& object, KimiWirePayload& out) {
    jsonl::DeclaredFields<2> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        if (key == "message_id") return jsonl::declared_text<0>(seen, value, out.message_id);
        // The nested usage object fills the optional only when present; a wrong shape fails this
        // payload, as the header's rules describe.
        if (key == "token_usage") return jsonl::declared_nested<1>(seen, value, out.token_usage);
        return simdjson::SUCCESS;
    });
}

error_code KimiWireMessage::read(Object& object, KimiWireMessage& out) {
    jsonl::DeclaredFields<2> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        if (key == "type") return jsonl::declared_text<0>(seen, value, out.type);
        if (key == "payload") return jsonl::declared_nested<1>(seen, value, out.payload);
        return simdjson::SUCCESS;
    });
}

error_code KimiCodeUsage::read(Object& object, KimiCodeUsage& out) {
    jsonl::DeclaredFields<4> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        if (key == "inputOther") return jsonl::declared_count<0>(seen, value, out.input_other);
        if (key == "output") return jsonl::declared_count<1>(seen, value, out.output);
        if (key == "inputCacheCreation") return jsonl::declared_count<2>(seen, value, out.input_cache_creation);
        if (key == "inputCacheRead") return jsonl::declared_count<3>(seen, value, out.input_cache_read);
        return simdjson::SUCCESS;
    });
}

error_code KimiWireLine::read(Object& object, KimiWireLine& out) {
    jsonl::DeclaredFields<7> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        if (key == "type") return jsonl::declared_text<0>(seen, value, out.type);
        if (key == "message") return jsonl::declared_nested<1>(seen, value, out.message);
        // Read leniently as a double, but still through seen.read<2>, so a repeated "timestamp"
        // key rejects the line just like the other keys.
        if (key == "timestamp") {
            return seen.read<2>([&] { return jsonl::assign(out.timestamp, jsonl::lenient_f64(value)); });
        }
        if (key == "usage") return jsonl::declared_nested<3>(seen, value, out.usage);
        if (key == "usageScope") return jsonl::declared_text<4>(seen, value, out.usage_scope);
        if (key == "model") return jsonl::declared_text<5>(seen, value, out.model);
        // Milliseconds read leniently as a signed integer, again under the repeat check of slot 6.
        if (key == "time") {
            return seen.read<6>([&] { return jsonl::assign(out.time, jsonl::lenient_i64(value)); });
        }
        return simdjson::SUCCESS;
    });
}

error_code KimiConfig::read(Object& object, KimiConfig& out) {
    jsonl::DeclaredFields<1> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        if (key == "model") return jsonl::declared_text<0>(seen, value, out.model);
        return simdjson::SUCCESS;
    });
}

// Example: for R/sessions/W/S/wire.jsonl the parent directory gives S. For the sub-agent file
// R/sessions/W/S/agents/A/wire.jsonl, the parent is A, and two more levels up give S. An empty or
// invalid UTF-8 name gives "unknown".
std::string extract_session_id(const paths::WireFile& file) {
    using meterly_adapter_common::parent_path_text;
    std::string_view dir = parent_path_text(file.path.native());
    if (file.sub_agent) dir = parent_path_text(parent_path_text(dir));
    const std::string_view name = meterly_adapter_common::filename_text(dir);
    if (name.empty() || !meterly_core::utils::is_valid_utf8(name)) return "unknown";
    return std::string(name);
}

// Example: from R/sessions/W/S/wire.jsonl, four parent steps give S, W, sessions and then R. A
// sub-agent path first climbs two levels, from A to agents, so it reaches the same R. The view
// points into file.path, so it must not outlive the WireFile.
std::optional<std::string_view> config_root(const paths::WireFile& file) {
    using meterly_adapter_common::parent_path_text;
    std::string_view at = file.path.native();
    if (file.sub_agent) at = parent_path_text(parent_path_text(at));
    for (int level = 0; level < 4; ++level) {
        // The walk stops with none once no relative component is left to drop, so a path that is
        // too short never climbs past its root.
        if (!meterly_adapter_common::has_relative_path_text(at)) return std::nullopt;
        at = parent_path_text(at);
    }
    if (at.empty()) return std::nullopt;
    return at;
}

// The parser is reused for every line of every file. The prefilter skips lines that contain
// neither quoted marker, so they are never parsed. std::less<> lets the map be searched with a
// string_view root.
struct WireFileReader::State {
    jsonl::Parser parser;
    const meterly_core::line_scan::LinePrefilter prefilter =
        meterly_core::line_scan::LinePrefilter::any({"\"token_usage\"", "\"usage.record\""});
    // The default model of each data root, read once.
    std::map<std::string, std::string, std::less<>> default_models;

    // Returns a reference that stays valid for the reader's lifetime, either the static fallback
    // or a map node. A missing, unreadable or unparseable config, or one with an empty model,
    // gives kDefaultModel. That result is cached too, so each root's config is read at most once.
    const std::string& default_model(const paths::WireFile& file) {
        const std::optional<std::string_view> root = config_root(file);
        if (!root) {
            static const std::string fallback(kDefaultModel);
            return fallback;
        }
        if (auto it = default_models.find(*root); it != default_models.end()) return it->second;
        std::string model(kDefaultModel);
        if (auto bytes = meterly_adapter_common::read_file(fs::path(*root) / "config.json")) {
            if (auto config = jsonl::read_document<KimiConfig>(parser, *bytes); config && !config->model.empty()) {
                model = std::string(config->model);
            }
        }
        return default_models.emplace(std::string(*root), std::move(model)).first->second;
    }
};

WireFileReader::WireFileReader() : state_(std::make_unique<State>()) {}
WireFileReader::~WireFileReader() = default;

meterly_core::Result<std::vector<KimiUsageEntry>> WireFileReader::read(const paths::WireFile& file) {
    State& s = *state_;
    // The default model, session text, file time and displayed path are each set up once per file
    // and shared by every line.
    const std::string default_model = s.default_model(file);
    const meterly_core::types::SharedText session(extract_session_id(file));
    meterly_adapter_common::FileTimeOnDemand file_time(file.path, meterly_adapter_common::MtimeOverflow::fail);
    // The file's time is looked up only when a line has no usable time of its own, and it becomes
    // 0 when that lookup gives nothing.
    const auto fallback_time = [&] { return file_time.get_or(0); };

    std::string displayed;
    // The lossy UTF-8 form of the path is built on first use only, then paired with the line index
    // to form a position-based id.
    const auto line_id = [&](std::size_t index) {
        if (displayed.empty()) displayed = meterly_adapter_common::utf8_lossy(file.path.native());
        return meterly_adapter_common::physical_id_from_display(displayed, index);
    };

    std::vector<KimiUsageEntry> entries;
    auto read = jsonl::read_records<KimiWireLine>(
        file.path, &s.prefilter, s.parser, [&](KimiWireLine&& line, std::size_t index) {
            if (line.type == "metadata") return;
            KimiUsageEntry entry;
            if (line.type == "usage.record") {
                // Each usage record is the usage of one model response, whatever its
                // scope: "turn" marks the main loop, "session" side calls
                // (compaction, titles), and older records carry none.
                if (!line.usage) return;
                const KimiCodeUsage& usage = *line.usage;
                // A bitwise OR of the four counts is zero only when every count is zero, and
                // unlike a sum it cannot overflow.
                if ((usage.input_other | usage.output | usage.input_cache_creation | usage.input_cache_read) == 0)
                    return;
                entry.input = usage.input_other;
                entry.output = usage.output;
                entry.cache_creation = usage.input_cache_creation;
                entry.cache_read = usage.input_cache_read;
                entry.timestamp_ms = line.time ? *line.time : fallback_time();
                // An empty model means the default, so a record without a model is priced as
                // kimi-for-coding.
                std::string_view model = line.model.empty() ? kDefaultModel : line.model;
                if (model.starts_with(kCodePrefix)) model.remove_prefix(kCodePrefix.size());
                entry.model = std::string(model);
                // message_id stays false here, so the loader's cross-file message-id check never
                // applies to usage records.
                entry.id = line_id(index);
            } else {
                if (!line.message || line.message->type != "StatusUpdate" || !line.message->payload ||
                    !line.message->payload->token_usage) {
                    return;
                }
                const KimiWirePayload& payload = *line.message->payload;
                const KimiTokenUsage& usage = *payload.token_usage;
                // Reasoning starts at 0 and can only be set by apply_total_adjustment, from the
                // reported total.
                meterly_adapter_common::TokenCounts counts{usage.input_other, usage.output, usage.input_cache_creation,
                                                           usage.input_cache_read, 0};
                meterly_adapter_common::apply_total_adjustment(counts, usage.total);
                if (counts.sum() == 0) return;
                entry.input = counts.input;
                entry.output = counts.output;
                entry.cache_creation = counts.cache_write;
                entry.cache_read = counts.cache_read;
                entry.reasoning = counts.reasoning;
                // Seconds with a fraction; an instant beyond the millisecond range
                // falls back to the file's time.
                constexpr double kLimit = 9223372036854775808.0;  // 2^63
                // Example: 1720000000.1239 s becomes 1720000000123 ms, truncated toward zero.
                // Without a timestamp, ms is 0 but the fallback is used anyway; a NaN also fails
                // the range comparison.
                const double ms = line.timestamp ? std::trunc(*line.timestamp * 1000.0) : 0.0;
                entry.timestamp_ms = line.timestamp && std::fabs(ms) <= kLimit ? meterly_core::saturating_f64_to_i64(ms)
                                                                               : fallback_time();
                // Status updates carry no model, so the root's configured default is used.
                entry.model = default_model;
                entry.message_id = !payload.message_id.empty();
                // An agent message id lets the loader drop the same message copied into a forked
                // session's file; without one, the line position is the id.
                entry.id = entry.message_id ? std::string(payload.message_id) : line_id(index);
            }
            entry.session = session;
            entries.push_back(std::move(entry));
        });
    // On a read error, any entries collected before it are discarded along with the file.
    if (!read) return std::unexpected(std::move(read.error()));
    return entries;
}

meterly_core::Result<std::vector<KimiUsageEntry>> read_wire_file(const paths::WireFile& file) {
    // A throwaway reader, so neither the parser nor the default models are shared with any other
    // call.
    return WireFileReader().read(file);
}

// Example: "kimi-for-coding" before the switch gives moonshot/kimi-k2.5, moonshot/kimi-for-coding,
// kimi/kimi-for-coding and kimi-for-coding. A model "k2" gives moonshot/k2, kimi/k2 and k2.
std::vector<std::string> model_candidates(const KimiUsageEntry& entry) {
    std::vector<std::string> names;
    // Four is the most names that can be pushed.
    names.reserve(4);
    if (entry.model == kDefaultModel) {
        names.emplace_back(entry.timestamp_ms >= kK26SwitchMs ? "moonshot/kimi-k2.6" : "moonshot/kimi-k2.5");
    }
    meterly_adapter_common::push_unique(names, "moonshot/" + entry.model);
    meterly_adapter_common::push_unique(names, "kimi/" + entry.model);
    meterly_adapter_common::push_unique(names, entry.model);
    return names;
}

LoadedEntry kimi_entry_to_loaded(KimiUsageEntry&& entry, const PricingMap& pricing, CandidateMemos& candidates_of) {
    const bool after_switch = entry.timestamp_ms >= kK26SwitchMs;
    // The memo is keyed by model alone, but the default model's first candidate depends on the
    // time, so each side of the switch needs its own memo.
    const std::vector<std::string>& candidates =
        candidates_of[after_switch ? 1 : 0].of(entry.model, [&] { return model_candidates(entry); });
    meterly_adapter_common::Call call;
    // The counts keep reasoning for reporting, while the pricing usage leaves it out.
    call.counts = {entry.input, entry.output, entry.cache_creation, entry.cache_read, entry.reasoning};
    // Reasoning is reported apart and not billed.
    call.pricing_usage = meterly_core::types::TokenUsage{.input_tokens = entry.input,
                                                         .output_tokens = entry.output,
                                                         .cache_creation_input_tokens = entry.cache_creation,
                                                         .cache_read_input_tokens = entry.cache_read};
    call.model = std::move(entry.model);
    // An entry without an id gets an empty string.
    call.id = std::move(entry.id).value_or(std::string());
    call.session = std::move(entry.session);
    call.timestamp_ms = entry.timestamp_ms;
    call.pricing_time = entry.timestamp_ms;
    return meterly_adapter_common::build_entry(std::move(call), candidates, &pricing, {});
}

LoadedEntry kimi_entry_to_loaded(KimiUsageEntry&& entry, const PricingMap& pricing) {
    // Fresh memos for each call, so nothing is reused between separate entries.
    CandidateMemos candidates;
    return kimi_entry_to_loaded(std::move(entry), pricing, candidates);
}

}  // namespace meterly_adapter_kimi::parser

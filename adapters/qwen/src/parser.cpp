#include "meterly_adapter_qwen/parser.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "meterly_adapter_common/borrowed_text.hpp"
#include "meterly_adapter_common/declared_field.hpp"
#include "meterly_adapter_common/file_time.hpp"
#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/physical_id.hpp"
#include "meterly_adapter_common/pricing_candidates.hpp"
#include "meterly_core/saturating.hpp"
#include "meterly_adapter_common/total_adjustment.hpp"
#include "meterly_adapter_common/utf8_lossy.hpp"
#include "meterly_adapter_qwen/paths.hpp"
#include "meterly_core/cost.hpp"
#include "meterly_core/date_utils.hpp"
#include "meterly_core/fast.hpp"
#include "meterly_core/logger.hpp"
#include "meterly_core/string_map.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_qwen::parser {

namespace fs = std::filesystem;
namespace jsonl = meterly_adapter_common::jsonl;
using meterly_core::date_utils::TimestampMs;
using meterly_core::types::SharedText;
using meterly_core::types::TokenUsage;

namespace {

constexpr std::string_view kUnknown = "unknown";

// "usageMetadata": an object, or null for none; any other value rejects the line.
error_code read_usage(jsonl::Value value, QwenLine& out) {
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

error_code QwenUsageMetadata::read(Object& object, QwenUsageMetadata& out) {
    jsonl::FieldSet seen;
    return jsonl::for_each_field(object, [&](std::string_view key, jsonl::Value value) -> error_code {
        const auto count = [&](unsigned index, std::uint64_t& target) {
            return jsonl::read_declared(seen, index, [&] { return jsonl::assign(target, jsonl::lenient_u64(value)); });
        };
        if (key == "promptTokenCount") return count(0, out.prompt_token_count);
        if (key == "candidatesTokenCount") return count(1, out.candidates_token_count);
        if (key == "thoughtsTokenCount") return count(2, out.thoughts_token_count);
        if (key == "cachedContentTokenCount") return count(3, out.cached_content_token_count);
        if (key == "totalTokenCount") return count(4, out.total_token_count);
        return simdjson::SUCCESS;
    });
}

error_code QwenLine::read(Object& object, QwenLine& out) {
    jsonl::FieldSet seen;
    return jsonl::for_each_field(object, [&](std::string_view key, jsonl::Value value) -> error_code {
        if (key == "type")
            return jsonl::read_declared(seen, 0, [&] { return jsonl::read_non_empty_text(value, out.type); });
        if (key == "timestamp")
            return jsonl::read_declared(seen, 1, [&] { return jsonl::read_non_empty_text(value, out.timestamp); });
        if (key == "sessionId")
            return jsonl::read_declared(seen, 2, [&] { return jsonl::read_non_empty_text(value, out.session_id); });
        if (key == "model")
            return jsonl::read_declared(seen, 3, [&] { return jsonl::read_non_empty_text(value, out.model); });
        if (key == "usageMetadata") return jsonl::read_declared(seen, 4, [&] { return read_usage(value, out); });
        return simdjson::SUCCESS;
    });
}

std::vector<std::string> qwen_model_candidates(std::string_view model) {
    std::vector<std::string> candidates;
    candidates.reserve(3);
    candidates.emplace_back(model);
    candidates.push_back("qwen/" + std::string(model));
    candidates.push_back("alibaba/" + std::string(model));
    return candidates;
}

// What pricing a model needs, worked out once per model and load.
struct ModelPrice {
    std::optional<std::string> candidate;  // the first candidate the catalog knows
    std::optional<std::string> missing;    // the missing-price name when there are tokens
};

struct ChatFileReader::State {
    CostMode cost_mode;
    const PricingMap* pricing;
    const SharedArgs& args;
    jsonl::Parser parser;
    meterly_core::fast::LinePrefilter prefilter = meterly_core::fast::LinePrefilter::all({"\"usageMetadata\""});
    meterly_core::StringMap<ModelPrice> prices;

    State(CostMode mode, const PricingMap* map, const SharedArgs& shared)
        : cost_mode(mode), pricing(map), args(shared) {}

    const ModelPrice& price_of(std::string_view model) {
        if (auto it = prices.find(model); it != prices.end()) return it->second;
        ModelPrice price;
        if (cost_mode != CostMode::display) {
            auto candidates = qwen_model_candidates(model);
            if (pricing != nullptr) {
                if (auto index = meterly_adapter_common::first_priced_candidate(*pricing, candidates)) {
                    price.candidate = candidates[*index];
                }
            }
            // Any non-zero total gives the same answer; a zero total is handled per entry.
            price.missing = meterly_core::cost::missing_pricing_model_for_candidates(std::string(model),
                                                                                     std::move(candidates), 1, pricing);
        }
        return prices.emplace(std::string(model), std::move(price)).first->second;
    }
};

ChatFileReader::ChatFileReader(CostMode cost_mode, const PricingMap* pricing, const SharedArgs& args)
    : state_(std::make_unique<State>(cost_mode, pricing, args)) {}

ChatFileReader::~ChatFileReader() = default;

meterly_core::Result<std::vector<LoadedEntry>> ChatFileReader::read(const fs::path& path) {
    State& s = *state_;
    const std::string displayed = meterly_adapter_common::utf8_lossy(path.native());

    TimestampMs fallback_ms = 0;
    if (auto modified = meterly_adapter_common::file_modified_ms(path)) {
        fallback_ms = *modified;
    } else {
        meterly_core::logger::debug_log(
            s.args, "Failed to read Qwen chat file timestamp for " + displayed + ": " + modified.error().message);
        fallback_ms = std::max<TimestampMs>(meterly_core::date_utils::utc_now(), 0);
    }

    auto bytes = meterly_adapter_common::read_file(path);
    if (!bytes) return std::unexpected(bytes.error());

    const std::string project = paths::project_from_file(path).value_or(std::string(kUnknown));
    const std::string stem = path.stem().native();
    const SharedText file_session(project + "-" +
                                  (meterly_core::utils::is_valid_utf8(stem) ? stem : std::string(kUnknown)));
    SharedText line_session;
    std::optional<std::string> fallback_text;

    std::vector<LoadedEntry> entries;
    jsonl::records<QwenLine>(*bytes, &s.prefilter, s.parser, [&](QwenLine&& line, std::size_t index) {
        if (line.type != "assistant" || !line.has_usage) return;
        const QwenUsageMetadata& usage = line.usage;
        meterly_adapter_common::TokenCounts counts{usage.prompt_token_count, usage.candidates_token_count, 0,
                                                   usage.cached_content_token_count, usage.thoughts_token_count};
        meterly_adapter_common::apply_total_adjustment(counts, usage.total_token_count);
        if (counts.all_zero()) return;

        LoadedEntry entry;
        std::optional<TimestampMs> parsed;
        if (!line.timestamp.empty()) parsed = meterly_core::date_utils::parse_ts_timestamp(line.timestamp);
        if (parsed) {
            entry.entry.timestamp = std::string(line.timestamp);
            entry.timestamp_ms = *parsed;
        } else {
            if (!fallback_text) fallback_text = meterly_core::date_utils::format_rfc3339_millis(fallback_ms);
            entry.entry.timestamp = *fallback_text;
            entry.timestamp_ms = meterly_core::date_utils::parse_ts_timestamp(*fallback_text).value_or(fallback_ms);
        }

        if (line.session_id.empty()) {
            entry.session_key = file_session;
        } else {
            if (line_session.view() != line.session_id) line_session = SharedText(line.session_id);
            entry.session_key = line_session;
        }
        entry.entry.session_id = entry.session_key.str();

        const std::string_view model = line.model.empty() ? kUnknown : line.model;
        TokenUsage pricing_usage;
        pricing_usage.input_tokens = counts.input;
        pricing_usage.output_tokens = meterly_core::saturating_add(counts.output, counts.reasoning);
        pricing_usage.cache_read_input_tokens = counts.cache_read;
        const ModelPrice& price = s.price_of(model);
        if (s.cost_mode == CostMode::display) {
            entry.cost_usd = meterly_core::cost::calculate_cost_for_usage_at(model, pricing_usage, std::nullopt,
                                                                             entry.timestamp_ms, s.cost_mode, nullptr);
        } else {
            if (s.pricing != nullptr && price.candidate) {
                entry.cost_usd = meterly_core::cost::calculate_cost_for_usage_at(
                    *price.candidate, pricing_usage, std::nullopt, entry.timestamp_ms, s.cost_mode, s.pricing);
            }
            const std::uint64_t token_total =
                meterly_core::saturating_sum(counts.input, pricing_usage.output_tokens, counts.cache_read);
            if (token_total != 0) entry.missing_pricing_model = price.missing;
        }

        entry.entry.message.usage.input_tokens = counts.input;
        entry.entry.message.usage.output_tokens = counts.output;
        entry.entry.message.usage.cache_read_input_tokens = counts.cache_read;
        entry.reasoning_tokens = counts.reasoning;
        entry.entry.message.model = std::string(model);
        entry.model = entry.entry.message.model;
        entry.entry.message.id = meterly_adapter_common::physical_id_from_display(displayed, index);
        entries.push_back(std::move(entry));
    });
    return entries;
}

meterly_core::Result<std::vector<LoadedEntry>> read_chat_file(const fs::path& path, CostMode cost_mode,
                                                              const PricingMap* pricing, const SharedArgs& args) {
    return ChatFileReader(cost_mode, pricing, args).read(path);
}

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const SharedArgs& args) {
    std::optional<PricingMap> catalog;
    if (args.cost_mode != CostMode::display) {
        catalog.emplace(PricingMap::load_with_overrides(args.offline, !args.quiet, args.pricing_overrides));
    }
    auto files = paths::discover_chat_files();
    if (!files) return std::unexpected(files.error());

    ChatFileReader reader(args.cost_mode, catalog ? &*catalog : nullptr, args);
    auto results = meterly_adapter_common::read_files_parallel(*files, args.sequential_reads,
                                                               [&](const fs::path& path) { return reader.read(path); });

    // The first entry with a given message id wins. Ids are marked before any
    // entry moves, so that the set's views stay valid.
    std::unordered_set<std::string_view> seen;
    std::vector<std::vector<bool>> keep(results.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i]) {
            meterly_core::logger::debug_log(args, "Failed to read Qwen chat file " +
                                                      meterly_adapter_common::utf8_lossy((*files)[i].native()) + ": " +
                                                      results[i].error().message);
            continue;
        }
        keep[i].reserve(results[i]->size());
        for (const LoadedEntry& entry : *results[i]) {
            const bool first = seen.insert(*entry.entry.message.id).second;
            keep[i].push_back(first);
            kept += first ? 1 : 0;
        }
    }
    std::vector<LoadedEntry> entries;
    entries.reserve(kept);
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i]) continue;
        for (std::size_t j = 0; j < results[i]->size(); ++j) {
            if (keep[i][j]) entries.push_back(std::move((*results[i])[j]));
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const LoadedEntry& a, const LoadedEntry& b) { return a.timestamp_ms < b.timestamp_ms; });
    return entries;
}

}  // namespace meterly_adapter_qwen::parser

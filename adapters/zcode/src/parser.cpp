#include "meterly_adapter_zcode/parser.hpp"

#include <algorithm>

#include "meterly_adapter_common/total_adjustment.hpp"
#include "meterly_core/cost.hpp"
#include "meterly_core/model_aliases.hpp"
#include "meterly_core/saturating.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_zcode::parser {

namespace common = meterly_adapter_common;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;
using meterly_core::types::SharedText;
using meterly_core::utils::ascii_lower;
using meterly_core::utils::trim_unicode_whitespace;

namespace {

constexpr std::string_view kZaiPrefix = "zai/";

// The input split: cache reads first, then cache writes, are taken out of the
// recorded input (each capped at what is left); a recorded total above the
// counts is output the agent did not itemise.
common::TokenCounts split_counts(const ZCodeRow& row) {
    common::TokenCounts counts;
    counts.cache_read = std::min(row.cache_read_tokens, row.input_tokens);
    const std::uint64_t rest = row.input_tokens - counts.cache_read;
    counts.cache_write = std::min(row.cache_creation_tokens, rest);
    counts.input = rest - counts.cache_write;
    counts.output = row.output_tokens;
    common::apply_total_adjustment(counts, row.total_tokens);
    return counts;
}

// The name the row is priced under: unless another provider is named, a Z.ai
// name the catalog knows, else a plain one.
std::optional<std::string> pricing_name(const std::vector<std::string>& candidates, bool foreign_provider,
                                        const PricingMap& pricing) {
    if (foreign_provider) return std::nullopt;
    for (const bool zai : {true, false}) {
        for (const std::string& candidate : candidates) {
            if (candidate.starts_with(kZaiPrefix) == zai && pricing.find(candidate)) return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace

bool is_zai_provider(std::optional<std::string_view> provider) {
    if (!provider) return false;
    const std::string name = ascii_lower(trim_unicode_whitespace(*provider));
    return name == "zai" || name == "z.ai" || name == "zai-coding-plan" || name == "builtin:zai-coding-plan" ||
           name == "builtin:bigmodel-coding-plan";
}

std::vector<std::string> model_candidates(std::string_view model, bool zai) {
    const std::string lower = ascii_lower(model);
    std::vector<std::string> names{std::string(model), lower};
    if (zai) {
        names.push_back(std::string(kZaiPrefix) + std::string(model));
        names.push_back(std::string(kZaiPrefix) + lower);
    }
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::optional<LoadedEntry> row_to_entry(const ZCodeRow& row, const PricingMap& pricing) {
    const std::string_view model = trim_unicode_whitespace(row.model_id);
    if (trim_unicode_whitespace(row.id).empty() || trim_unicode_whitespace(row.session_id).empty() || model.empty() ||
        row.started_at <= 0)
        return std::nullopt;
    const common::TokenCounts counts = split_counts(row);
    if (counts.all_zero()) return std::nullopt;

    LoadedEntry loaded;
    auto& usage = loaded.entry.message.usage;
    usage.input_tokens = counts.input;
    usage.output_tokens = counts.output;
    usage.cache_creation_input_tokens = counts.cache_write;
    usage.cache_read_input_tokens = counts.cache_read;
    loaded.reasoning_tokens = counts.reasoning;
    loaded.entry.message.model = std::string(model);
    loaded.model = std::string(model);
    loaded.entry.message.id = row.id;
    loaded.entry.session_id = row.session_id;
    loaded.session_key = SharedText(row.session_id);
    loaded.timestamp_ms = row.started_at;
    loaded.entry.timestamp = meterly_core::date_utils::format_rfc3339_millis(row.started_at);

    const bool zai_provider = is_zai_provider(row.provider_id);
    const std::string lower = ascii_lower(model);
    const bool zai = zai_provider || (!row.provider_id && (lower.starts_with("glm-") || lower.starts_with("glm/")));
    const bool foreign_provider = row.provider_id && !zai_provider;
    const std::vector<std::string> candidates = model_candidates(model, zai);
    const auto name = pricing_name(candidates, foreign_provider, pricing);

    // Z.ai bills cache writes as input.
    meterly_core::types::TokenUsage priced;
    priced.input_tokens = zai ? meterly_core::saturating_add(counts.input, counts.cache_write) : counts.input;
    priced.cache_creation_input_tokens = zai ? 0 : counts.cache_write;
    priced.output_tokens = meterly_core::saturating_add(counts.output, counts.reasoning);
    priced.cache_read_input_tokens = counts.cache_read;
    if (name) {
        loaded.cost_usd =
            meterly_core::cost::calculate_cost_for_usage_at(*name, priced, std::nullopt, row.started_at, &pricing);
    } else {
        loaded.missing_pricing_model = meterly_core::model_aliases::resolve_model_name(model);
    }
    return loaded;
}

}  // namespace meterly_adapter_zcode::parser

/*
 * Turns a ZCodeRow into a priced entry. split_counts separates the recorded input into fresh
 * input, cache reads and cache writes. row_to_entry then decides whether the call is Z.ai's:
 * either the provider names Z.ai, or there is no provider and the model starts with glm- or glm/.
 * For Z.ai it bills cache writes as input. build_entry prices under names from pricing_candidates,
 * memoised per kind and model in EntryMemos. A named provider other than Z.ai gets no names at
 * all, so its entry stays unpriced.
 */
#include "meterly_adapter_zcode/detail/parser.hpp"

#include <algorithm>

#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_adapter_common/total_adjustment.hpp"
#include "meterly_core/saturating.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_zcode::parser {

namespace common = meterly_adapter_common;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;
using meterly_core::utils::ascii_lower;
using meterly_core::utils::trim_unicode_whitespace;

namespace {

// A catalog name with this prefix is the Z.ai price of a model.
constexpr std::string_view kZaiPrefix = "zai/";

// The input split: cache reads first, then cache writes, are taken out of the
// recorded input (each capped at what is left); a recorded total above the
// counts is output the agent did not itemise.
common::TokenCounts split_counts(const ZCodeRow& row) {
    common::TokenCounts counts;
    // Cache reads are capped first: with 1000 input and 5000 reads, reads become 1000 and nothing
    // is left for writes or fresh input.
    counts.cache_read = std::min(row.cache_read_tokens, row.input_tokens);
    // Cannot wrap, because cache_read is at most input_tokens.
    const std::uint64_t rest = row.input_tokens - counts.cache_read;
    counts.cache_write = std::min(row.cache_creation_tokens, rest);
    // Example: input 1000, reads 300, writes 200 leaves rest 700, writes 200, fresh input 500.
    counts.input = rest - counts.cache_write;
    counts.output = row.output_tokens;
    // The tests show the effect. With counts summing to 1050 and a total of 1250, the 200 extra
    // become reasoning when there is output. With 100 input, no output and a total of 160, output
    // rises to 60. A total at or below the sum changes nothing.
    common::apply_total_adjustment(counts, row.total_tokens);
    return counts;
}

// A call is priced only when no other provider is named: under the first Z.ai
// name the catalog knows, else the first plain one.
std::vector<std::string> pricing_candidates(std::string_view model, bool zai, bool foreign_provider) {
    std::vector<std::string> ordered;
    // An empty list means build_entry finds no price.
    if (foreign_provider) return ordered;
    const std::vector<std::string> names = model_candidates(model, zai);
    // Two passes keep model_candidates' order within each group. For GLM-4.6 as Z.ai the result is
    // zai/GLM-4.6, zai/glm-4.6, GLM-4.6, glm-4.6.
    for (const bool zai_name : {true, false}) {
        for (const std::string& name : names) {
            if (name.starts_with(kZaiPrefix) == zai_name) ordered.push_back(name);
        }
    }
    return ordered;
}

}  // namespace

// Absent, blank and unlisted names are not Z.ai. Matching is exact after trimming and
// lower-casing, so "zai/x" does not count.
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
    // std::unique drops only adjacent equal names. The sole duplicate possible here is a model
    // already in lower case, which is followed by its identical lower-case form.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// id, session and model must be non-blank after trimming. The model is stored trimmed, but the id
// and session are stored exactly as read.
std::optional<LoadedEntry> row_to_entry(const ZCodeRow& row, const PricingMap& pricing, common::EntryMemos& memos) {
    const std::string_view model = trim_unicode_whitespace(row.model_id);
    if (trim_unicode_whitespace(row.id).empty() || trim_unicode_whitespace(row.session_id).empty() || model.empty() ||
        row.started_at <= 0)
        return std::nullopt;

    common::Call call;
    call.counts = split_counts(row);
    // Checked after the total adjustment, so a row whose only count is a total of 7 still yields
    // an entry, with 7 output.
    if (call.counts.all_zero()) return std::nullopt;
    const common::TokenCounts& counts = call.counts;

    const bool zai_provider = is_zai_provider(row.provider_id);
    // A present provider, even a blank one, is never overridden by the model name. The model
    // prefix decides only when the provider column is absent or NULL.
    const bool zai = zai_provider || (!row.provider_id && (meterly_core::utils::lower_starts_with(model, "glm-") ||
                                                           meterly_core::utils::lower_starts_with(model, "glm/")));
    // Blank providers land here as well, because they are present but not Z.ai.
    const bool foreign_provider = row.provider_id && !zai_provider;
    // Z.ai bills cache writes as input.
    meterly_core::types::TokenUsage priced;
    // Saturating, so counts near UINT64_MAX cannot wrap into a small price.
    priced.input_tokens = zai ? meterly_core::saturating_add(counts.input, counts.cache_write) : counts.input;
    // Cache writes are already inside input for Z.ai, so pricing them again would count them
    // twice.
    priced.cache_creation_input_tokens = zai ? 0 : counts.cache_write;
    // Reasoning is billed at the output rate: 10 output plus 20 reasoning is priced as 30 output.
    priced.output_tokens = meterly_core::saturating_add(counts.output, counts.reasoning);
    priced.cache_read_input_tokens = counts.cache_read;
    call.pricing_usage = priced;
    call.model = std::string(model);
    call.id = row.id;
    call.session = memos.sessions.of(row.session_id);
    call.timestamp_ms = row.started_at;
    call.pricing_time = row.started_at;
    // The kind is part of the memo key because the same model gets different names for each kind;
    // a foreign provider's list is empty.
    const std::string_view kind = foreign_provider ? "foreign" : zai ? "zai" : "plain";
    const std::vector<std::string>& candidates =
        memos.candidates.of(kind, model, [&] { return pricing_candidates(model, zai, foreign_provider); });
    // build_entry receives the split counts together with the priced usage; the tests see the
    // split counts in the entry's usage.
    return common::build_entry(std::move(call), candidates, &pricing, {});
}

// Shares nothing with other rows, so candidates and session texts are computed afresh on each
// call.
std::optional<LoadedEntry> row_to_entry(const ZCodeRow& row, const PricingMap& pricing) {
    common::EntryMemos memos;
    return row_to_entry(row, pricing, memos);
}

}  // namespace meterly_adapter_zcode::parser

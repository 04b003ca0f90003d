// The cost of one usage record, and the name of a model that has no price.

#include "meterly_core/cost.hpp"

#include <cmath>

#include "meterly_core/model_aliases.hpp"
#include "meterly_core/saturating.hpp"

namespace meterly_core::cost {

namespace {

// Tokens of one kind up to this count bill at the base rate in split_part; only the tokens past it
// take the "above" rate.
constexpr std::uint64_t kSplitTokens = 200000;

// Without a split the single total counts wholly as 5-minute writes, and writes_1h then gives 0,
// so no write is counted twice.
std::uint64_t writes_5m(const TokenUsage& u) noexcept {
    return u.cache_creation ? u.cache_creation->ephemeral_5m_input_tokens : u.cache_creation_input_tokens;
}

std::uint64_t writes_1h(const TokenUsage& u) noexcept {
    return u.cache_creation ? u.cache_creation->ephemeral_1h_input_tokens : 0;
}

// One kind of token, split at 200,000 when an "above" rate exists.
double split_part(std::uint64_t count, double base, std::optional<double> above) noexcept {
    if (count == 0) return 0.0;
    const auto n = static_cast<double>(count);
    const double split = static_cast<double>(kSplitTokens);
    if (count > kSplitTokens && above) return base * split + *above * (n - split);
    return base * n;
}

// One-hour writes bill at twice the input rate, the above rate included; an absent rate stays
// absent, so split_part does not split.
std::optional<double> twice(std::optional<double> rate) noexcept {
    if (!rate) return std::nullopt;
    return 2.0 * *rate;
}

}  // namespace

// Input, cache reads and both kinds of cache writes, saturating; output is left out. This is what
// calculate_cost_from_pricing compares with long_context_threshold.
std::uint64_t prompt_size(const TokenUsage& usage) noexcept {
    return saturating_add(
        saturating_add(saturating_add(usage.input_tokens, usage.cache_read_input_tokens), writes_5m(usage)),
        writes_1h(usage));
}

// Unlike prompt_size, this counts output, and takes cache writes through cache_writes().
std::uint64_t token_total(const TokenUsage& usage) noexcept {
    return saturating_add(saturating_add(saturating_add(usage.input_tokens, usage.output_tokens), usage.cache_writes()),
                          usage.cache_read_input_tokens);
}

double calculate_cost_from_pricing(const TokenUsage& usage, const Pricing& p) {
    const auto i = static_cast<double>(usage.input_tokens);
    const auto o = static_cast<double>(usage.output_tokens);
    const auto r = static_cast<double>(usage.cache_read_input_tokens);
    const std::uint64_t w5_count = writes_5m(usage);
    const std::uint64_t w1h_count = writes_1h(usage);
    const auto w5 = static_cast<double>(w5_count);
    const auto w1h = static_cast<double>(w1h_count);

    // With a threshold, one choice covers the whole request: a prompt of 210,000 over a threshold
    // of 200,000 bills every kind at its above rate where one exists, and at its base rate where
    // none does.
    if (p.long_context_threshold) {
        const bool long_context = prompt_size(usage) > *p.long_context_threshold;
        const auto pick = [long_context](double base, const std::optional<double>& above) {
            return long_context && above ? *above : base;
        };
        const double input_rate = pick(p.input_cost_per_token, p.input_cost_per_token_above_200k_tokens);
        const double output_rate = pick(p.output_cost_per_token, p.output_cost_per_token_above_200k_tokens);
        const double creation_rate =
            pick(p.cache_creation_input_token_cost, p.cache_creation_input_token_cost_above_200k_tokens);
        // One-hour writes follow the input rate doubled, not the cache-creation rate.
        const double hour_rate = long_context && p.input_cost_per_token_above_200k_tokens
                                     ? 2.0 * *p.input_cost_per_token_above_200k_tokens
                                     : 2.0 * p.input_cost_per_token;
        const double read_rate = pick(p.cache_read_input_token_cost, p.cache_read_input_token_cost_above_200k_tokens);
        return (((input_rate * i + output_rate * o) + creation_rate * w5) + hour_rate * w1h) + read_rate * r;
    }

    // Without a threshold, each kind of token is split at 200,000 on its own count.
    const double input_part =
        split_part(usage.input_tokens, p.input_cost_per_token, p.input_cost_per_token_above_200k_tokens);
    const double output_part =
        split_part(usage.output_tokens, p.output_cost_per_token, p.output_cost_per_token_above_200k_tokens);
    const double creation_part =
        split_part(w5_count, p.cache_creation_input_token_cost, p.cache_creation_input_token_cost_above_200k_tokens);
    const double hour_part =
        split_part(w1h_count, 2.0 * p.input_cost_per_token, twice(p.input_cost_per_token_above_200k_tokens));
    const double read_part = split_part(usage.cache_read_input_tokens, p.cache_read_input_token_cost,
                                        p.cache_read_input_token_cost_above_200k_tokens);
    return (((input_part + output_part) + creation_part) + hour_part) + read_part;
}

double calculate_cost_for_usage_at(std::optional<std::string_view> model, const TokenUsage& usage,
                                   std::optional<double> reported_cost,
                                   std::optional<date_utils::TimestampMs> timestamp_ms, const PricingMap* catalog) {
    // A reported cost wins even when there is no model or catalog; otherwise a missing model,
    // catalog or price gives 0.
    if (reported_cost) return *reported_cost;
    if (!model || catalog == nullptr) return 0.0;
    const auto pricing = timestamp_ms ? catalog->find_at(*model, *timestamp_ms) : catalog->find(*model);
    if (!pricing) return 0.0;
    return calculate_cost_from_pricing(usage, *pricing);
}

// For example, a cost of 0 with a reported 0 is reported, a cost of 0 with nothing reported is
// none, and a cost of 1.5 with a reported 2.0 is calculated, since the two differ by at least
// 1e-7.
CostOrigin cost_origin(double cost_usd, std::optional<double> reported_cost_usd, bool unpriced) noexcept {
    if (unpriced) return CostOrigin::none;
    if (!(cost_usd > 0.0 || (reported_cost_usd && *reported_cost_usd == 0.0))) return CostOrigin::none;
    if (cost_usd < 0.0) return CostOrigin::none;
    const bool reported =
        reported_cost_usd && *reported_cost_usd >= 0.0 && std::fabs(*reported_cost_usd - cost_usd) < 1e-7;
    return reported ? CostOrigin::reported : CostOrigin::calculated;
}

// The name is returned, resolved through the aliases, only when tokens were used, a catalog is
// given and no candidate is priced; with no candidates at all, the name is returned.
std::optional<std::string> missing_pricing_model_for_candidates(std::string_view model,
                                                                std::span<const std::string> candidates,
                                                                std::uint64_t token_total, const PricingMap* catalog) {
    if (token_total == 0 || catalog == nullptr) return std::nullopt;
    for (const std::string& candidate : candidates) {
        if (catalog->find(candidate)) return std::nullopt;
    }
    return model_aliases::resolve_model_name(model);
}

}  // namespace meterly_core::cost

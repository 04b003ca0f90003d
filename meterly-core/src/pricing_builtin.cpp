// The built-in price rows, applied after the LiteLLM document, and the
// context windows that go with them.

#include <array>

#include "meterly_core/pricing_catalog.hpp"

namespace meterly_core::pricing {

namespace {

// Chooses how put_builtin_pricing merges a row with an entry already loaded from the document.
enum class Mode {
    keep,     // only when the document lacks the key
    replace,  // always
    glm,      // fill the cache rates the document did not give
};

// Rates in dollars per million tokens.
struct Row {
    std::string_view key;
    Mode mode;
    double input;
    double output;
    double cache_creation;
    double cache_read;
};

// Each key is an exact catalog key. The glm rows give a cache write rate of 0, which replaces the
// 1.25× default that pricing_from puts in when the document leaves that rate out.
constexpr std::array<Row, 42> kRows = {{
    {"claude-opus-4-5", Mode::keep, 5, 25, 6.25, 0.5},
    {"claude-opus-4-6", Mode::keep, 5, 25, 6.25, 0.5},
    {"claude-opus-4-7", Mode::keep, 5, 25, 6.25, 0.5},
    {"claude-opus-4-8", Mode::keep, 5, 25, 6.25, 0.5},
    {"claude-haiku-4-5", Mode::keep, 1, 5, 1.25, 0.1},
    {"claude-opus-4", Mode::keep, 15, 75, 18.75, 1.5},
    {"claude-sonnet-4-6", Mode::keep, 3, 15, 3.75, 0.3},
    {"claude-sonnet-4", Mode::keep, 3, 15, 3.75, 0.3},
    {"claude-3-5-haiku", Mode::keep, 0.8, 4, 1, 0.08},
    {"claude-3-5-haiku-20241022", Mode::keep, 0.8, 4, 1, 0.08},
    {"claude-3-opus", Mode::keep, 15, 75, 18.75, 1.5},
    {"claude-3-sonnet", Mode::keep, 3, 15, 3.75, 0.3},
    {"claude-3-haiku", Mode::keep, 0.25, 1.25, 0.3, 0.03},
    {"gpt-5", Mode::keep, 1.25, 10, 1.25, 0.125},
    {"gpt-5.5", Mode::keep, 5, 30, 5, 0.5},
    {"grok-4.3", Mode::keep, 1.25, 2.5, 1.25, 0.125},
    {"moonshot/kimi-k2.5", Mode::keep, 0.6, 3, 0.75, 0.1},
    {"moonshot/kimi-k2.6", Mode::keep, 0.95, 4, 1.1875, 0.16},
    {"gpt-5.1", Mode::keep, 1.25, 10, 1.25, 0.125},
    {"gpt-5.1-codex", Mode::replace, 1.25, 10, 1.25, 0.125},
    {"gpt-5.2-codex", Mode::replace, 1.75, 14, 1.75, 0.175},
    {"gpt-5.3-codex", Mode::keep, 1.75, 14, 1.75, 0.175},
    {"gpt-5.2", Mode::replace, 1.75, 14, 1.75, 0.175},
    {"gpt-5.4", Mode::keep, 2.5, 15, 2.5, 0.25},
    {"gpt-5.4-mini", Mode::keep, 0.75, 4.5, 0.75, 0.075},
    {"gpt-5.4-nano", Mode::keep, 0.2, 1.25, 0.2, 0.02},
    {"gpt-5.6-sol", Mode::keep, 5, 30, 6.25, 0.5},
    {"gpt-5.6-terra", Mode::keep, 2.5, 15, 3.125, 0.25},
    {"gpt-5.6-luna", Mode::keep, 1, 6, 1.25, 0.1},
    {"glm-4.5", Mode::glm, 0.6, 2.2, 0, 0.11},
    {"zai/glm-4.5", Mode::glm, 0.6, 2.2, 0, 0.11},
    {"zai/glm-4.5-x", Mode::glm, 2.2, 8.9, 0, 0.45},
    {"zai/glm-4.5-air", Mode::glm, 0.2, 1.1, 0, 0.03},
    {"zai/glm-4.5-airx", Mode::glm, 1.1, 4.5, 0, 0.22},
    {"zai/glm-4.5v", Mode::glm, 0.6, 1.8, 0, 0.11},
    {"zai/glm-4-32b-0414-128k", Mode::glm, 0.1, 0.1, 0, 0},
    {"zai/glm-4.5-flash", Mode::glm, 0, 0, 0, 0},
    {"glm-4.6", Mode::glm, 0.6, 2.2, 0, 0.11},
    {"glm-4.7", Mode::glm, 0.6, 2.2, 0, 0.11},
    {"glm-5", Mode::keep, 1, 3.2, 0, 0.2},
    {"glm-5-turbo", Mode::keep, 1.2, 4, 0, 0.24},
    {"glm-5.1", Mode::keep, 1.4, 4.4, 0, 0.26},
}};

constexpr double kPerMillion = 1000000.0;

// Converts per-million rates to per-token, so 3 becomes 3e-6. Only claude-sonnet-4 gets above-200k
// rates here: 6, 22.5, 7.5 and 0.6 per million. That is twice its normal input and cache rates and
// 1.5 times its output rate.
Pricing row_pricing(const Row& row) {
    Pricing p;
    p.input_cost_per_token = row.input / kPerMillion;
    p.output_cost_per_token = row.output / kPerMillion;
    p.cache_creation_input_token_cost = row.cache_creation / kPerMillion;
    p.cache_read_input_token_cost = row.cache_read / kPerMillion;
    if (row.key == "claude-sonnet-4") {
        p.input_cost_per_token_above_200k_tokens = 6 / kPerMillion;
        p.output_cost_per_token_above_200k_tokens = 22.5 / kPerMillion;
        p.cache_creation_input_token_cost_above_200k_tokens = 7.5 / kPerMillion;
        p.cache_read_input_token_cost_above_200k_tokens = 0.6 / kPerMillion;
    }
    // Both cache rates are marked explicit because every row states them, zeros included.
    p.cache_read_explicit = true;
    p.cache_creation_explicit = true;
    return p;
}

// One context window size; rows marked alternate go to the alternate table instead of the main
// one.
struct ContextRow {
    std::string_view key;
    bool alternate;
    std::uint64_t tokens;
};

// Applied with insert_or_assign, so these sizes replace any max_input_tokens the document gave for
// the same key.
constexpr ContextRow kContextRows[] = {
    {"gpt-5.5", false, 1050000},           {"grok-4.3", false, 1000000},
    {"gpt-5.4", false, 1050000},           {"gpt-5.6-sol", true, 1050000},
    {"gpt-5.6-terra", true, 1050000},      {"gpt-5.6-luna", true, 1050000},
    {"claude-opus-4-8", false, 1000000},   {"claude-opus-4-7", false, 1000000},
    {"claude-opus-4-6", false, 1000000},   {"claude-sonnet-4-6", false, 1000000},
    {"moonshot/kimi-k2.5", false, 262144}, {"moonshot/kimi-k2.6", false, 262144},
    {"claude-opus-4-5", false, 200000},    {"claude-haiku-4-5", false, 200000},
    {"claude-opus-4", false, 200000},      {"claude-sonnet-4", false, 200000},
    {"claude-3-5-haiku", false, 200000},   {"claude-3-5-haiku-20241022", false, 200000},
    {"claude-3-opus", false, 200000},      {"claude-3-sonnet", false, 200000},
    {"claude-3-haiku", false, 200000},
};

}  // namespace

// A key the document lacks gets the whole row. A key it has keeps its document input and output
// rates and only gains the cache rates that pricing_from had defaulted; both are then marked
// explicit. Example: a document entry at 0.6 per million input with no cache fields was defaulted
// to 0.75 write and 0.06 read, and the glm-4.5 row turns these into 0 and 0.11.
void CatalogBuilder::put_builtin_glm(const std::string& key, const Pricing& pricing) {
    auto& prices = catalog_.prices_;
    auto it = prices.find(key);
    if (it == prices.end()) {
        prices.emplace(key, pricing);
    } else {
        Pricing& current = it->second;
        if (!current.cache_read_explicit) current.cache_read_input_token_cost = pricing.cache_read_input_token_cost;
        current.cache_read_explicit = true;
        if (!current.cache_creation_explicit) {
            current.cache_creation_input_token_cost = pricing.cache_creation_input_token_cost;
        }
        current.cache_creation_explicit = true;
    }
    catalog_.clear_find_cache();
}

void CatalogBuilder::put_builtin_pricing() {
    auto& prices = catalog_.prices_;
    // try_emplace leaves an existing key untouched, which is what keep relies on; replace
    // overwrites whatever the document gave.
    const auto apply = [&](const Row& row) {
        const std::string key(row.key);
        const Pricing p = row_pricing(row);
        switch (row.mode) {
            case Mode::keep:
                prices.try_emplace(key, p);
                break;
            case Mode::replace:
                prices.insert_or_assign(key, p);
                break;
            case Mode::glm:
                // put_builtin_glm clears the find cache on each call; the clear after both loops
                // covers the other rows.
                put_builtin_glm(key, p);
                break;
        }
    };
    for (const Row& row : kRows) apply(row);
    // Context windows go in after all price rows and regardless of each row's mode, so a keep row
    // that lost to the document still gets its window set.
    for (const ContextRow& row : kContextRows) {
        auto& table = row.alternate ? catalog_.alternate_context_windows_ : catalog_.context_windows_;
        table.insert_or_assign(std::string(row.key), row.tokens);
    }
    catalog_.clear_find_cache();
}

}  // namespace meterly_core::pricing

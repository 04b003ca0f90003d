// Name rules: spellings, normalized ids, date suffixes, key matching and the
// exact-only registry.

#include <gtest/gtest.h>

#include "meterly_core/detail/pricing_internals.hpp"
#include "meterly_core/pricing.hpp"

namespace {

using namespace meterly_core::pricing;
using Internals = detail::PricingMapInternals;

TEST(PricingNames, SpellingReplacesDotsAndAtSignsOnly) {
    EXPECT_EQ(spelling("claude-opus-4.6@20260205"), "claude-opus-4-6-20260205");
    EXPECT_EQ(spelling("GPT-5.4"), "GPT-5-4");
    EXPECT_EQ(spelling("plain-name"), "plain-name");
    EXPECT_TRUE(same_spelling("gpt-5.4", "gpt-5@4"));
    EXPECT_FALSE(same_spelling("gpt-5.4", "gpt-5.40"));
}

TEST(PricingNames, NormalizedModelsDevIds) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"MiniMax-M2.5", "minimax-m2-5"},
        {"anthropic/claude-opus-4.6", "anthropic/claude-opus-4-6"},
        {"claude-haiku-4-5@20251001", "claude-haiku-4-5-20251001"},
        {"gpt-5-4", "gpt-5-4"},
        {"kimi_k2:thinking", "kimi_k2:thinking"},  // no ".", "@" or capital: unchanged
        {"Qwen/Qwen3-ÄB", "qwen/qwen3-äb"},        // non-ASCII capitals are lower-cased too
        {"X-\xC4\xB0", "x-i\xCC\x87"},             // U+0130 becomes i + combining dot above
        {"ΣIGMA.1", "σigma-1"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(normalized_models_dev_model_id(name), expected) << name;
    // A name without ".", "@" or an ASCII capital is left alone, even with other capitals.
    EXPECT_EQ(normalized_models_dev_model_id("äÄ"), "äÄ");
}

TEST(PricingNames, ModelWithoutDateSuffix) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"gpt-4o-2024-08-06", "gpt-4o"},
        {"claude-3-haiku-20240307", "claude-3-haiku"},
        {"-20240307", "-20240307"},      // 9 characters: too short
        {"a-20240307", "a"},             // 10 characters
        {"x-2024-08-06", "x"},           // 12 characters
        {"-2024-08-06", "-2024-08-06"},  // 11 characters: too short for the dashed form, not 8 digits either
        {"gpt-5.4-2026-3-05", "gpt-5.4-2026-3-05"},
        {"model-2024080", "model-2024080"},
        {"model-202408061", "model-202408061"},
        {"model_20240806", "model_20240806"},
        {"\xC3\xA9-20240307", "\xC3\xA9"},  // "é-20240307"
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(model_without_date_suffix(name), expected) << name;
}

TEST(PricingNames, ContainsPricingKeyJudgesEachOccurrenceAtItsEdges) {
    struct Case {
        std::string_view haystack;
        std::string_view needle;
        bool expected;
    };
    const Case cases[] = {
        {"gpt-4o", "gpt-4", false},                           // next character alphanumeric
        {"gpt-4.1", "gpt-4", false},                          // version continuation
        {"gpt-4-turbo", "gpt-4", true},                       // "-" then a letter
        {"claude-3-haiku-20240307", "claude-3-haiku", true},  // key does not end in a digit
        {"claude-3-5-20240307", "claude-3-5", true},          // an 8-digit date
        {"claude-3-5-20240307x", "claude-3-5", false},        // date followed by an alphanumeric
        {"claude-3-5-20240307-v1", "claude-3-5", true},       // date followed by "-"
        {"claude-3-5-2024", "claude-3-5", false},             // 4 digits: a version
        {"claude-3-5-", "claude-3-5", true},                  // "-" is the last character
        {"claude-3-5_1", "claude-3-5", true},                 // "_" is neither "." nor "-"
        {"claude-3-5-x", "claude-3-5", true},                 // no digits after "-"
        {"xgpt-4", "gpt-4", false},                           // preceded by an alphanumeric
        {"azure/gpt-4", "gpt-4", true},                       // preceded by "/"
        {"gpt-4o/gpt-4", "gpt-4", true},                      // the second occurrence is accepted
        {"gpt-4", "gpt-4", true},
        {"gpt", "gpt-4", false},
        {"openrouter/openai/gpt-5.5:batch", "gpt-5.5", true},  // ":" after the key
    };
    for (const Case& c : cases) {
        EXPECT_EQ(contains_pricing_key(c.haystack, c.needle), c.expected) << c.haystack << " / " << c.needle;
    }
}

TEST(PricingNames, PricingKeyMatchesEitherWayAndBySpelling) {
    EXPECT_TRUE(pricing_key_matches("gpt-4", "azure/gpt-4", "azure/gpt-4"));                        // key in name
    EXPECT_TRUE(pricing_key_matches("anthropic/claude-opus-4", "claude-opus-4", "claude-opus-4"));  // name in key
    EXPECT_TRUE(pricing_key_matches("claude-opus-4.6", "claude-opus-4-6-thinking", "claude-opus-4-6-thinking"));
    EXPECT_TRUE(pricing_key_matches("claude-opus-4-6", "x/claude-opus-4.6", "x/claude-opus-4-6"));
    EXPECT_FALSE(pricing_key_matches("gpt-4", "gpt-4o", "gpt-4o"));
}

// Fuzzy matching passes over a key whose byte set is not nested with the
// name's: every match, over the whole embedded catalog, must pass that test.
TEST(PricingNames, EveryKeyMatchHasNestedByteSets) {
    const std::string_view names[] = {"claude-opus-4-6-thinking",
                                      "x/claude-opus-4.6",
                                      "gpt-4",
                                      "azure/gpt-4o",
                                      "gemini-2.5-pro",
                                      "qwen3-coder-plus",
                                      "GLM-4.5-Air",
                                      "grok-4@fast",
                                      "openrouter/anthropic/claude-sonnet-4.5",
                                      "o4-mini",
                                      "kimi_k2:thinking"};
    const PricingMap catalog = PricingMap::load_embedded();
    std::size_t matches = 0;
    for (const std::string_view name : names) {
        const std::string alt = spelling(name);
        const std::uint64_t name_set = spelled_byte_set(name);
        for (const auto& [key, pricing] : Internals::prices(catalog)) {
            if (!pricing_key_matches(key, name, alt)) continue;
            ++matches;
            const std::uint64_t key_set = spelled_byte_set(key);
            const bool key_inside = key.size() <= name.size() && (key_set & ~name_set) == 0;
            const bool name_inside = name.size() <= key.size() && (name_set & ~key_set) == 0;
            EXPECT_TRUE(key_inside || name_inside) << key << " / " << name;
        }
    }
    EXPECT_GT(matches, std::size(names));
}

TEST(PricingNames, DeepseekIdentityBySpelling) {
    EXPECT_EQ(deepseek_v4_model_identity("deepseek-v4-flash"), "deepseek-v4-flash");
    EXPECT_EQ(deepseek_v4_model_identity("deepseek.v4-pro"), "deepseek-v4-pro");
    EXPECT_EQ(deepseek_v4_model_identity("DeepSeek-V4-Pro"), std::nullopt);
    EXPECT_EQ(deepseek_v4_model_identity("deepseek/deepseek-v4-pro"), std::nullopt);
}

TEST(PricingNames, BuiltinAliasesAreExact) {
    EXPECT_EQ(builtin_alias_target("gpt-5.6"), "gpt-5.6-sol");
    EXPECT_EQ(builtin_alias_target("gpt-5.3-spark"), "gpt-5.3-codex-spark");
    EXPECT_EQ(builtin_alias_target("gpt-reserve"), "gpt-5.6-luna");
    EXPECT_EQ(builtin_alias_target("GPT-5.6"), std::nullopt);
    EXPECT_EQ(builtin_alias_target("gpt-5.6-sol"), std::nullopt);
}

TEST(ExactOnlyKeys, SharedSpellingsBecomeAmbiguousAndRecover) {
    ExactOnlyKeys keys;
    keys.insert("model-4.6");
    EXPECT_EQ(keys.id_spelled_by("model-4@6"), "model-4.6");
    keys.insert("model-4@6");  // same spelling, another id
    EXPECT_TRUE(keys.spellings().at("model-4-6") == std::nullopt);
    EXPECT_EQ(keys.id_spelled_by("model-4-6"), std::nullopt);
    EXPECT_TRUE(keys.contains_any_spelling("model-4-6"));  // an ambiguous spelling still counts

    keys.remove("model-4.6");
    EXPECT_EQ(keys.id_spelled_by("model-4.6"), "model-4@6");
    keys.remove("model-4.6");  // not registered: nothing happens
    EXPECT_EQ(keys.id_spelled_by("model-4-6"), "model-4@6");

    keys.remove("model-4@6");
    EXPECT_FALSE(keys.contains_any_spelling("model-4-6"));
    EXPECT_TRUE(keys.spellings().empty());
}

TEST(ExactOnlyKeys, RegisteringTheSameIdTwiceKeepsItsSpelling) {
    ExactOnlyKeys keys;
    keys.insert("a.b");
    keys.insert("a.b");
    EXPECT_EQ(keys.id_spelled_by("a-b"), "a.b");
    keys.insert("a@b");
    keys.insert("a-b");
    keys.remove("a.b");
    EXPECT_EQ(keys.id_spelled_by("a-b"), std::nullopt);  // two ids still share it
    EXPECT_TRUE(keys.contains_any_spelling("a.b"));
}

}  // namespace

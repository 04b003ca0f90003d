/*
 * Checks how model numbers map to names, how display and internal names are normalized into
 * price-lookup names, and which flash names get a tier-free alias. Each case table prints its
 * input when a check fails.
 */
#include "meterly_adapter_antigravity/model_names.hpp"

#include <gtest/gtest.h>

namespace meterly_adapter_antigravity::parser {
namespace {

// Known numbers map to fixed names, 1320 among them although it is above 1000. Other numbers below
// 1000 get the antigravity-model prefix; from 1000 up they get a placeholder numbered id minus
// 1000, so UINT64_MAX gives m18446744073709550615.
TEST(ModelNameFromId, KnownNumbersAndPlaceholders) {
    struct Case {
        std::uint64_t id;
        std::string_view name;
    };
    for (const Case& c : {
             Case{246, "gemini-2.5-pro"},
             Case{282, "claude-4-sonnet"},
             Case{329, "gemini-2.5-flash-thinking"},
             Case{342, "model_openai_gpt_oss_120b_medium"},
             Case{1320, "gemini-3.8-flash-low"},
             Case{5, "antigravity-model-5"},
             Case{999, "antigravity-model-999"},
             Case{1000, "model_placeholder_m0"},
             Case{1187, "model_placeholder_m187"},
             Case{UINT64_MAX, "model_placeholder_m18446744073709550615"},
         }) {
        EXPECT_EQ(model_name_from_id(c.id), c.name) << c.id;
    }
}

// Expected: text is trimmed, lowercased and hyphenated; a flash tier in parentheses becomes a
// suffix, while other parentheses are cut. The Kimi and (x) texts come back unchanged, case
// included; an upper-case placeholder still maps; blank text gives no name.
TEST(NormalizeModel, DisplayNamesBasesAndPassThrough) {
    struct Case {
        std::string_view text;
        std::optional<std::string_view> name;
    };
    for (const Case& c : {
             Case{"  Gemini 3 Pro (High)  ", "gemini-3-pro"},
             Case{"Gemini 3.7 Flash (Medium)", "gemini-3.7-flash-medium"},
             Case{"gemini 3.7 flash (turbo)", "gemini-3.7-flash"},  // a base after the parenthesis is cut
             Case{"Claude Sonnet 4.5", "claude-sonnet-4.5"},
             Case{"GPT 5 (preview)", "gpt-5"},
             Case{"Kimi K2 (beta)", "Kimi K2 (beta)"},
             Case{"(x)", "(x)"},
             Case{"MODEL_PLACEHOLDER_M26", "claude-opus-4-6"},
             Case{"model_openai_gpt_oss_120b_medium", "gpt-oss-120b-medium"},
             Case{"gemini-3-flash-agent-b", "gemini-3.5-flash-high"},
             Case{"Gemini\xc2\xa0"
                  "3",
                  "Gemini\xc2\xa0"
                  "3"},  // only ASCII spaces become "-"
             Case{" \t\n", std::nullopt},
             Case{"", std::nullopt},
         }) {
        EXPECT_EQ(normalize_antigravity_model(c.text), c.name) << c.text;
    }
    // Placeholder 1187 is expected to normalize to a flash tier name, while the name for 246 is
    // already in normalized form.
    EXPECT_EQ(normalize_antigravity_model(model_name_from_id(1187)), "gemini-3.5-flash-extra-low");
    EXPECT_EQ(normalize_antigravity_model(model_name_from_id(246)), "gemini-2.5-pro");
}

// Only a lower-case gemini flash name that ends in a tier gets the alias without the tier.
TEST(FlashPricingAlias, OnlyTheTieredFlashNames) {
    EXPECT_EQ(gemini_flash_pricing_alias("gemini-3.7-flash-medium"), "gemini-3.7-flash");
    EXPECT_EQ(gemini_flash_pricing_alias("gemini-3.6-flash-low"), "gemini-3.6-flash");
    EXPECT_EQ(gemini_flash_pricing_alias("gemini-3.8-flash-high"), "gemini-3.8-flash");
    EXPECT_EQ(gemini_flash_pricing_alias("gemini-3.7-flash"), std::nullopt);
    EXPECT_EQ(gemini_flash_pricing_alias("Gemini-3.7-flash-medium"), std::nullopt);
}

}  // namespace
}  // namespace meterly_adapter_antigravity::parser

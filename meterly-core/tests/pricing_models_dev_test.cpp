// The models-dev document: its form, which models are usable, and how models
// claim one normalized id.

#include <gtest/gtest.h>

#include "meterly_core/detail/pricing_internals.hpp"
#include "meterly_core/pricing_catalog.hpp"

namespace {

using namespace meterly_core::pricing;
using Internals = detail::PricingMapInternals;

// An empty object parses to an empty map, and every text in the list below must fail to parse. The
// listed texts cover a non-object document, a model that is not an object, a missing, null or
// partial cost, a string rate, the provider-keyed form, and single badly typed optional fields.
TEST(ModelsDevDocument, FlatFormOnly) {
    EXPECT_TRUE(parse_models_dev_json("{}").has_value());
    EXPECT_TRUE(parse_models_dev_json("{}")->empty());
    const std::string_view not_parsed[] = {
        "",
        "[]",
        R"({"m": 1})",
        R"({"m": {}})",
        R"({"m": {"cost": null}})",
        R"({"m": {"cost": {"input": 1}}})",
        R"({"m": {"cost": {"input": "1", "output": 2}}})",
        // Keyed by provider: not the flat form.
        R"({"openai": {"models": {"gpt-5": {"cost": {"input": 1, "output": 2}}}}})",
        // One badly typed field anywhere spoils the document.
        R"({"a": {"cost": {"input": 1, "output": 2}}, "b": {"cost": {"input": 1, "output": 2}, "exactOnly": "yes"}})",
        R"({"a": {"cost": {"input": 1, "output": 2, "tiers": [{"tier": {"size": -5}}]}}})",
        R"({"a": {"cost": {"input": 1, "output": 2}, "limit": {"context": 1.5}}})",
        R"({"a": {"cost": {"input": 1, "output": 2}, "modalities": {"input": ["text", 1]}}})",
        R"({"a": {"cost": {"input": 1, "output": 2}, "id": 7}})",
    };
    // Streaming the text after each failure names the case that parsed when it should not have.
    for (const std::string_view text : not_parsed) EXPECT_FALSE(parse_models_dev_json(text).has_value()) << text;

    // This document exercises every optional field at once: a reasoning rate, a tier with an audio
    // rate, limits, modalities, exactOnly, id and family. Keys are written out of order on
    // purpose.
    const auto models = parse_models_dev_json(R"({
        "b": {"cost": {"input": 1, "output": 2, "reasoning": 9,
              "tiers": [{"input": 3, "input_audio": 4, "tier": {"type": "context", "size": 1000}}]},
              "limit": {"context": 5000, "output": 10}, "modalities": {"input": ["text"], "output": ["text"]},
              "exactOnly": true, "id": "bee", "family": "x"},
        "a": {"cost": {"input": 1, "output": 2}}
    })");
    ASSERT_TRUE(models);
    ASSERT_EQ(models->size(), 2u);
    // The map iterates keys in ascending byte order, so "a" comes first even though it is written
    // after "b".
    EXPECT_EQ(models->begin()->first, "a");  // ascending byte order
    const ModelsDevModel& b = models->at("b");
    EXPECT_EQ(b.id, "bee");
    EXPECT_TRUE(b.exact_only);
    EXPECT_EQ(b.limit->context, 5000u);
    ASSERT_EQ(b.cost->tiers.size(), 1u);
    EXPECT_EQ(b.cost->tiers[0].input, 3.0);
    EXPECT_EQ(b.cost->tiers[0].tier->size, 1000u);
}

TEST(ModelsDevDocument, ARepeatedKeyTakesItsLastValueInEitherReading) {
    const std::string_view text = R"({
        "m": {"cost": {"input": 1, "output": 2}},
        "a": {"cost": {"input": 5, "output": 6}},
        "m": {"cost": {"input": 3, "output": 4}}
    })";
    const auto models = parse_models_dev_json(text);
    ASSERT_TRUE(models);
    ASSERT_EQ(models->size(), 2u);
    EXPECT_EQ(models->at("m").cost->input, 3.0);
    PricingMap m;
    // The pair is (parsed, added count). A count of 2 shows that the repeated "m" is added only
    // once.
    EXPECT_EQ(CatalogBuilder(m).load_models_dev_json_missing(text), std::make_pair(true, std::size_t{2}));
    // Document rates are per million tokens and are stored per token, so an input of 3 becomes 3 /
    // 1e6. The repeat's rate wins over the first "m".
    EXPECT_EQ(m.find_exact("m")->input_cost_per_token, 3 / 1e6);
    EXPECT_EQ(m.find_exact("a")->input_cost_per_token, 5 / 1e6);
}

// Only tiers of type "context" with a nonzero size qualify. Among them the smallest size wins, and
// of the two 200000 tiers the earlier one (input 5) is kept. The size-0 tier, the "other" tier and
// the tier with no type are all passed over.
TEST(ModelsDevDocument, LongContextTierIsTheSmallestContextTier) {
    const auto models = parse_models_dev_json(R"({"m": {"cost": {"input": 1, "output": 2, "tiers": [
        {"input": 9, "tier": {"type": "context", "size": 0}},
        {"input": 8, "tier": {"type": "other", "size": 100}},
        {"input": 7, "tier": {"size": 100}},
        {"input": 6, "tier": {"type": "context", "size": 300000}},
        {"input": 5, "tier": {"type": "context", "size": 200000}},
        {"input": 4, "tier": {"type": "context", "size": 200000}}
    ]}}})");
    ASSERT_TRUE(models);
    const ModelsDevCostTier* tier = models->at("m").cost->long_context_tier();
    ASSERT_NE(tier, nullptr);
    EXPECT_EQ(tier->input, 5.0);
}

// Builds a model with only the two base rates set and no modalities, limits or tiers.
ModelsDevModel model_with(std::optional<double> input, std::optional<double> output) {
    ModelsDevModel m;
    m.cost = ModelsDevCost{};
    m.cost->input = input;
    m.cost->output = output;
    return m;
}

// Both rates must be present and not both zero. An input of 0 with an output of 2 passes, while a
// missing input or a missing cost fails.
TEST(ModelsDevDocument, UsableCost) {
    EXPECT_TRUE(models_dev_usable_cost("m", model_with(1, 2)));
    EXPECT_TRUE(models_dev_usable_cost("m", model_with(0, 2)));
    EXPECT_FALSE(models_dev_usable_cost("m", model_with(0, 0)));
    EXPECT_FALSE(models_dev_usable_cost("m", model_with(std::nullopt, 2)));
    EXPECT_FALSE(models_dev_usable_cost("m", ModelsDevModel{}));

    // Image output fails even alongside text output, and audio-only input fails. Image plus text
    // input with text output passes, and absent modality lists pass.
    ModelsDevModel image = model_with(1, 2);
    image.modalities = ModelsDevModalities{{{"text"}}, {{"image"}}};
    EXPECT_FALSE(models_dev_usable_cost("some-image-model", image));
    image.modalities->output = std::vector<std::string>{"text", "image"};
    EXPECT_FALSE(models_dev_usable_cost("some-image-model", image));
    image.modalities->output = std::vector<std::string>{"text"};
    image.modalities->input = std::vector<std::string>{"audio"};
    EXPECT_FALSE(models_dev_usable_cost("some-audio-model", image));
    image.modalities->input = std::vector<std::string>{"image", "text"};
    EXPECT_TRUE(models_dev_usable_cost("some-vision-model", image));
    image.modalities->input.reset();
    image.modalities->output.reset();
    EXPECT_TRUE(models_dev_usable_cost("some-model", image));
}

// The rules are built from inline JSON instead of the embedded file, so only the ids listed here
// count as authored or asset-priced.
TEST(ModelsDevDocument, RulesDecideAuthoredAndAssetPricedIds) {
    const auto rules = ModelsDevCatalogRules::parse(R"({"authoredModelIds": ["lab/speech-1"],
        "assetPricedModelIds": ["gpt-image-9"], "owners": ["lab"], "platforms": [], "authoredModes": {}})");
    ASSERT_TRUE(rules);
    ModelsDevModel speech = model_with(1, 2);
    speech.modalities = ModelsDevModalities{{{"text"}}, {{"audio"}}};
    // A lab's own record passes whatever its modalities.
    EXPECT_TRUE(models_dev_usable_cost("lab/speech-1", speech, *rules));
    // "Lab/Speech.1" normalizes to "lab/speech-1", so it matches the authored id despite the
    // different case and the dot.
    EXPECT_TRUE(models_dev_usable_cost("Lab/Speech.1", speech, *rules));  // by normalized id
    // Same name under a different owner: not authored, so the audio output rejects it.
    EXPECT_FALSE(models_dev_usable_cost("other/speech-1", speech, *rules));
    // Asset-priced ids never do, even text-only ones.
    EXPECT_FALSE(models_dev_usable_cost("GPT-image.9", model_with(1, 2), *rules));

    // The embedded rules know the image models of the labs.
    EXPECT_FALSE(models_dev_usable_cost("gpt-image-1", model_with(5, 40)));
}

// Any malformed rules text, including wrongly typed fields, yields the same fixed error string.
TEST(ModelsDevDocument, RulesParseFailures) {
    for (const std::string_view bad : {"", "[]", R"({"owners": "openai"})", R"({"authoredModelIds": [1]})"}) {
        const auto rules = ModelsDevCatalogRules::parse(bad);
        ASSERT_FALSE(rules) << bad;
        EXPECT_EQ(rules.error(), "parse embedded models-dev-catalog-rules.json");
    }
}

// Loads three models: one with explicit cache rates, a long-context tier and a context limit; one
// with only base rates; and one mirrored under another id and marked exactOnly.
TEST(ModelsDevCatalog, RatesPerMillionTiersAndContext) {
    PricingMap m;
    const auto [parsed, count] = CatalogBuilder(m).load_models_dev_json_missing(R"({
        "anthropic/claude-opus-4.6": {"cost": {"input": 5, "output": 25, "cache_write": 6.25, "cache_read": 0.5,
            "tiers": [{"input": 10, "output": 37.5, "cache_write": 12.5, "cache_read": 1,
                       "tier": {"type": "context", "size": 200000}}]}, "limit": {"context": 1000000}},
        "plain": {"cost": {"input": 2, "output": 4}},
        "gpt-5.5-mirror": {"cost": {"input": 5, "output": 30}, "id": "gpt-5.5", "exactOnly": true}
    })");
    EXPECT_TRUE(parsed);
    EXPECT_EQ(count, 3u);

    const Pricing opus = *m.find_exact("anthropic/claude-opus-4.6");
    EXPECT_EQ(opus.input_cost_per_token, 5 / 1e6);
    EXPECT_EQ(opus.cache_creation_input_token_cost, 6.25 / 1e6);
    // Rates from the smallest context tier fill the above-200k fields, and its size (200000)
    // becomes long_context_threshold.
    EXPECT_EQ(opus.input_cost_per_token_above_200k_tokens, 10 / 1e6);
    EXPECT_EQ(opus.output_cost_per_token_above_200k_tokens, 37.5 / 1e6);
    EXPECT_EQ(opus.cache_creation_input_token_cost_above_200k_tokens, 12.5 / 1e6);
    EXPECT_EQ(opus.cache_read_input_token_cost_above_200k_tokens, 1 / 1e6);
    EXPECT_EQ(opus.long_context_threshold, 200000u);
    EXPECT_TRUE(opus.cache_read_explicit && opus.cache_creation_explicit);
    // limit.context is kept in a separate context-window table keyed by the pricing key.
    EXPECT_EQ(Internals::context_windows(m).at("anthropic/claude-opus-4.6"), 1000000u);

    const Pricing plain = *m.find_exact("plain");
    // Without cache rates, the cache costs are derived from input. With input 2, the write cost is
    // 2e-6 × 1.25 = 2.5e-6 and the read cost is 2e-6 × 0.1 = 2e-7, and neither is flagged
    // explicit.
    EXPECT_EQ(plain.cache_creation_input_token_cost, 2 / 1e6 * 1.25);
    EXPECT_EQ(plain.cache_read_input_token_cost, 2 / 1e6 * 0.1);
    EXPECT_FALSE(plain.cache_read_explicit || plain.cache_creation_explicit);
    // A model without a limit adds no context-window entry.
    EXPECT_FALSE(Internals::context_windows(m).contains("plain"));

    // "id" names the key; exactOnly registers it.
    EXPECT_FALSE(m.find_exact("gpt-5.5-mirror"));
    EXPECT_TRUE(m.find_exact("gpt-5.5"));
    EXPECT_TRUE(Internals::exact_only(m).contains("gpt-5.5"));

    PricingMap other;
    // A non-object document reports (false, 0) and adds nothing. The catalog builder turns the
    // same failure into a fixed error message.
    EXPECT_EQ(CatalogBuilder(other).load_models_dev_json_missing("[]"), std::make_pair(false, std::size_t{0}));
    EXPECT_EQ(build_models_dev_catalog("[]").error(), "embedded models-dev-pricing.json must parse");
}

// All three keys normalize to "model-1", so they compete for one entry. The winner is chosen by
// rank, and ties fall to byte order.
TEST(ModelsDevCatalog, TheMostCompleteModelClaimsANormalizedId) {
    PricingMap m;
    // Keys arrive in byte order: "Model-1" < "model-1" < "model.1".
    const auto [parsed, count] = CatalogBuilder(m).load_models_dev_json_missing(R"({
        "Model-1": {"cost": {"input": 1, "output": 1}, "limit": {"context": 10}, "exactOnly": true},
        "model-1": {"cost": {"input": 2, "output": 2, "cache_read": 0.2}},
        "model.1": {"cost": {"input": 3, "output": 3}, "limit": {"context": 30}}
    })");
    EXPECT_TRUE(parsed);
    EXPECT_EQ(count, 1u);  // one normalized id
    // "model-1" ranks above "Model-1" (a cache-read rate beats a context limit)
    // and replaces it; "model.1" ranks lower and is skipped.
    EXPECT_FALSE(m.find_exact("Model-1"));
    // The replaced claimant's context window and exact-only registration are removed together with
    // its price.
    EXPECT_FALSE(Internals::context_windows(m).contains("Model-1"));
    EXPECT_FALSE(Internals::exact_only(m).contains("Model-1"));
    EXPECT_EQ(m.find_exact("model-1")->input_cost_per_token, 2 / 1e6);
    EXPECT_FALSE(m.find_exact("model.1"));
    // Only one price entry survives the three claims.
    EXPECT_EQ(Internals::prices(m).size(), 1u);
}

// "a.b" and "a@b" both normalize to "a-b" with equal rank. "." (0x2E) sorts before "@" (0x40), so
// "a.b" arrives first and keeps the entry.
TEST(ModelsDevCatalog, OnEqualRankTheEarlierKeyStays) {
    PricingMap m;
    CatalogBuilder(m).load_models_dev_json_missing(R"({
        "a.b": {"cost": {"input": 1, "output": 1}},
        "a@b": {"cost": {"input": 2, "output": 2}}
    })");
    EXPECT_EQ(m.find_exact("a.b")->input_cost_per_token, 1 / 1e6);
    EXPECT_FALSE(m.find_exact("a@b"));
}

// Claims are keyed by the "id" field, so two document keys compete for "shared". The
// caller-supplied claims map records which document key won.
TEST(ModelsDevCatalog, ClaimsByTheSameIdReplaceInPlace) {
    PricingMap m;
    const auto models = parse_models_dev_json(R"({
        "first": {"id": "shared", "cost": {"input": 1, "output": 1}, "limit": {"context": 10}, "exactOnly": true},
        "second": {"id": "shared", "cost": {"input": 2, "output": 2, "cache_write": 1}}
    })");
    ASSERT_TRUE(models);
    ModelsDevClaims claims;
    EXPECT_EQ(CatalogBuilder(m).load_models_dev_models(*models, claims), 1u);
    const Pricing p = *m.find_exact("shared");
    // The rate of 2 shows that "second" replaced "first".
    EXPECT_EQ(p.input_cost_per_token, 2 / 1e6);                      // cache_write outranks a context limit
    EXPECT_FALSE(Internals::context_windows(m).contains("shared"));  // the winner has no limit
    EXPECT_FALSE(Internals::exact_only(m).contains("shared"));       // nor exactOnly
    // The claims map names the winning document key, not the id.
    EXPECT_EQ(claims.at("shared").model_key, "second");
}

TEST(ModelsDevCatalog, OnlyAddsWhatTheCatalogLacks) {
    PricingMap m;
    // The catalog already prices "known" before the document is loaded.
    m.load_json(R"({"known": {"i": 9e-6, "o": 9e-6}})");
    const auto [parsed, count] = CatalogBuilder(m).load_models_dev_json_missing(R"({
        "known": {"cost": {"input": 1, "output": 1}},
        "new": {"cost": {"input": 1, "output": 1}},
        "zero": {"cost": {"input": 0, "output": 0}}
    })");
    EXPECT_TRUE(parsed);
    // Only "new" is added. "known" keeps its existing 9e-6 rate, and "zero" fails the usable-cost
    // check because both rates are zero.
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(m.find_exact("known")->input_cost_per_token, 9e-6);
    EXPECT_TRUE(m.find_exact("new"));
    EXPECT_FALSE(m.find_exact("zero"));
}

}  // namespace

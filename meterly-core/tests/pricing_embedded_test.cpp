// The documents compiled into the program: the rows the catalog promises,
// the revision, and the failure texts of damaged documents. Only the telling
// rows read live prices (the generator pins the July ones); everything else
// holds whatever a price refresh brings, and the rules that build the catalog
// are tested on small documents of their own in pricing_catalog_test.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>

#include "meterly_core/detail/pricing_internals.hpp"
#include "meterly_core/pricing_catalog.hpp"

namespace {

using namespace meterly_core::pricing;
using Internals = detail::PricingMapInternals;

// A function-local static, so the main catalog is loaded once per test binary. Its memo carries
// over between the tests that use it.
const PricingMap& main_catalog() {
    static const PricingMap catalog = PricingMap::load_embedded();
    return catalog;
}

TEST(EmbeddedDocuments, CompactRows) {
    // The rows as the document states them, read on their own.
    PricingMap doc;
    // The embedded compact document, read alone: no built-in rows and no models-dev tiers.
    const std::size_t usable = doc.load_json(embedded_litellm_json());
    EXPECT_EQ(usable, Internals::prices(doc).size());  // every row of the document is usable

    // This row states all four above-200k rates itself, along with a one-million-token window.
    const Pricing sonnet = *doc.find_exact("claude-sonnet-4-5");
    EXPECT_EQ(sonnet.input_cost_per_token, 3e-6);
    EXPECT_EQ(sonnet.output_cost_per_token, 1.5e-5);
    EXPECT_EQ(sonnet.cache_creation_input_token_cost, 3.75e-6);
    EXPECT_EQ(sonnet.cache_read_input_token_cost, 3e-7);
    EXPECT_EQ(sonnet.input_cost_per_token_above_200k_tokens, 6e-6);
    EXPECT_EQ(sonnet.output_cost_per_token_above_200k_tokens, 2.25e-5);
    EXPECT_EQ(sonnet.cache_creation_input_token_cost_above_200k_tokens, 7.5e-6);
    EXPECT_EQ(sonnet.cache_read_input_token_cost_above_200k_tokens, 6e-7);
    EXPECT_EQ(Internals::context_windows(doc).at("claude-sonnet-4-5"), 1000000u);

    const Pricing opus = *doc.find_exact("claude-opus-4-8");
    EXPECT_EQ(opus.input_cost_per_token, 5e-6);
    EXPECT_EQ(opus.output_cost_per_token, 2.5e-5);
    EXPECT_EQ(opus.cache_creation_input_token_cost, 6.25e-6);
    EXPECT_EQ(opus.cache_read_input_token_cost, 5e-7);
    EXPECT_FALSE(opus.has_any_above_rate());
    EXPECT_EQ(Internals::context_windows(doc).at("claude-opus-4-8"), 1000000u);

    const Pricing gpt5 = *doc.find_exact("gpt-5");
    EXPECT_EQ(gpt5.input_cost_per_token, 1.25e-6);
    EXPECT_EQ(gpt5.output_cost_per_token, 1e-5);
    // The document gives no cache-creation rate, so it is derived. The read rate equals input
    // times 0.1.
    EXPECT_FALSE(gpt5.cache_creation_explicit);
    EXPECT_EQ(gpt5.cache_read_input_token_cost, 1.25e-7);
    EXPECT_FALSE(gpt5.has_any_above_rate());
    EXPECT_EQ(Internals::context_windows(doc).at("gpt-5"), 272000u);

    const Pricing glm = *doc.find_exact("zai/glm-4.6");
    EXPECT_EQ(glm.input_cost_per_token, 6e-7);
    EXPECT_EQ(glm.output_cost_per_token, 2.2e-6);
    EXPECT_EQ(glm.cache_creation_input_token_cost, 0.0);
    EXPECT_EQ(glm.cache_read_input_token_cost, 1.1e-7);
    // An explicit zero creation rate, kept as zero and marked explicit.
    EXPECT_TRUE(glm.cache_creation_explicit && glm.cache_read_explicit);
    EXPECT_EQ(Internals::context_windows(doc).at("zai/glm-4.6"), 200000u);
}

// Each of these prefixed or region-qualified spellings is an exact key of the document, not
// something reached by fuzzy matching.
TEST(EmbeddedDocuments, CompactDocumentFamilies) {
    PricingMap doc;
    doc.load_json(embedded_litellm_json());
    for (const std::string_view key :
         {"gpt-5.4", "claude-sonnet-4-5", "anthropic.claude-opus-4-7", "us.anthropic.claude-opus-4-8",
          "eu.anthropic.claude-sonnet-4-6", "global.anthropic.claude-opus-4-7", "azure/gpt-5.4", "azure/eu/gpt-5.1",
          "openrouter/openai/gpt-5", "zai/glm-4.6"}) {
        EXPECT_TRUE(doc.find_exact(key)) << key;
    }
}

// The models-dev catalog holds more than 1500 entries. Its costs are per million tokens, hence the
// division by 1e6.
TEST(EmbeddedDocuments, ModelsDevRows) {
    const PricingMap& d = embedded_models_dev_pricing();
    EXPECT_GT(Internals::prices(d).size(), 1500u);

    const Pricing opus = *d.find_exact("anthropic/claude-opus-4.6");
    EXPECT_EQ(opus.input_cost_per_token, 5 / 1e6);
    EXPECT_EQ(opus.output_cost_per_token, 25 / 1e6);
    EXPECT_EQ(opus.cache_creation_input_token_cost, 6.25 / 1e6);
    EXPECT_EQ(opus.cache_read_input_token_cost, 0.5 / 1e6);
    EXPECT_EQ(opus.input_cost_per_token_above_200k_tokens, 10 / 1e6);
    EXPECT_EQ(opus.output_cost_per_token_above_200k_tokens, 37.5 / 1e6);
    EXPECT_EQ(opus.cache_creation_input_token_cost_above_200k_tokens, 12.5 / 1e6);
    EXPECT_EQ(opus.cache_read_input_token_cost_above_200k_tokens, 1 / 1e6);
    // The tier starts at 200000 tokens, while the context window is 1000000.
    EXPECT_EQ(opus.long_context_threshold, 200000u);
    EXPECT_EQ(Internals::context_windows(d).at("anthropic/claude-opus-4.6"), 1000000u);
    // Not exact-only, so fuzzy lookup may reach this id.
    EXPECT_FALSE(Internals::exact_only(d).contains("anthropic/claude-opus-4.6"));

    const Pricing gpt = *d.find_exact("gpt-5.4");
    EXPECT_EQ(gpt.input_cost_per_token, 2.5 / 1e6);
    EXPECT_EQ(gpt.output_cost_per_token, 15 / 1e6);
    EXPECT_EQ(gpt.cache_read_input_token_cost, 0.25 / 1e6);
    // models-dev gives no cache-creation cost here, so the rate is not explicit.
    EXPECT_FALSE(gpt.cache_creation_explicit);
    EXPECT_EQ(gpt.input_cost_per_token_above_200k_tokens, 5 / 1e6);
    EXPECT_EQ(gpt.output_cost_per_token_above_200k_tokens, 22.5 / 1e6);
    EXPECT_EQ(gpt.cache_read_input_token_cost_above_200k_tokens, 0.5 / 1e6);
    EXPECT_EQ(gpt.cache_creation_input_token_cost_above_200k_tokens, std::nullopt);
    // The threshold of 272000 sits well below the 1050000-token window.
    EXPECT_EQ(gpt.long_context_threshold, 272000u);
    EXPECT_EQ(Internals::context_windows(d).at("gpt-5.4"), 1050000u);
    // Exact-only: reachable only by its exact key or an equal spelling.
    EXPECT_TRUE(Internals::exact_only(d).contains("gpt-5.4"));

    const Pricing minimax = *d.find_exact("MiniMax-M2.5");
    EXPECT_EQ(minimax.input_cost_per_token, 0.3 / 1e6);
    EXPECT_EQ(minimax.output_cost_per_token, 1.2 / 1e6);
    EXPECT_EQ(minimax.cache_creation_input_token_cost, 0.375 / 1e6);
    EXPECT_EQ(minimax.cache_read_input_token_cost, 0.03 / 1e6);
    // No tier, so no threshold.
    EXPECT_FALSE(minimax.long_context_threshold);
    EXPECT_EQ(Internals::context_windows(d).at("MiniMax-M2.5"), 204800u);
    EXPECT_TRUE(Internals::exact_only(d).contains("MiniMax-M2.5"));

    // The unprefixed dashed key also exists in the models-dev catalog, but without a tier.
    EXPECT_FALSE(d.find_exact("claude-opus-4-6")->long_context_threshold);
}

// Loading the parsed document into an empty map adds as many entries as there are models. No two
// ids collapse onto one normalized key.
TEST(EmbeddedDocuments, ModelsDevDocumentHoldsOneModelPerNormalizedId) {
    const auto models = parse_models_dev_json(embedded_models_dev_json());
    ASSERT_TRUE(models);
    PricingMap d;
    EXPECT_EQ(CatalogBuilder(d).load_models_dev_json_missing(embedded_models_dev_json()).second, models->size());
    for (const auto& [key, model] : *models) {
        // No model in the embedded document carries modalities or an id, and every cost tier it
        // has is of the context type.
        EXPECT_FALSE(model.modalities.has_value()) << key;
        EXPECT_FALSE(model.id.has_value()) << key;
        for (const ModelsDevCostTier& tier : model.cost->tiers) EXPECT_EQ(tier.tier->type, "context") << key;
    }
}

// Rebuilds the main catalog by hand in its fixed order: the compact document, then the built-in
// rows over it, then long-context rates from the embedded models-dev catalog. Every table must
// match, and the fallback must be on.
TEST(EmbeddedDocuments, MainCatalogIsTheDocumentThenTheBuiltinRowsThenLongContextRates) {
    PricingMap expected;
    expected.load_json(embedded_litellm_json());
    CatalogBuilder(expected).put_builtin_pricing();
    CatalogBuilder(expected).fill_long_context_rates_from(embedded_models_dev_pricing());
    const PricingMap& m = main_catalog();
    EXPECT_EQ(Internals::prices(m), Internals::prices(expected));
    EXPECT_EQ(Internals::context_windows(m), Internals::context_windows(expected));
    EXPECT_EQ(Internals::alternate_context_windows(m), Internals::alternate_context_windows(expected));
    EXPECT_TRUE(Internals::models_dev_fallback(m));
}

// Models of the October data, which the July sources do not price, found the
// way a log names them.
TEST(EmbeddedDocuments, OctoberModels) {
    struct Row {
        std::string_view name;
        double input, output, cache_creation, cache_read;  // per million tokens
    };
    // Each name goes through find, the full lookup that a name from a log takes, rather than
    // find_exact.
    for (const Row& row :
         {Row{"claude-sonnet-5-5", 2, 10, 2.5, 0.1}, Row{"claude-sonnet-5-5-20261001", 2, 10, 2.5, 0.1},
          Row{"claude-opus-5-5", 4, 20, 5, 0.2}, Row{"kimi-k3", 3, 15, 3.75, 0.3}, Row{"GLM-5.3", 1.4, 4.4, 1.75, 0.26},
          Row{"grok-4.7", 2, 6, 2.5, 0.5},
          // Its tier, every token of a prompt above 100,000 at five times the rate,
          // has no place in the compact form and is left out.
          Row{"claude-haiku-5-5", 0.1, 0.5, 0.125, 0.01}}) {
        SCOPED_TRACE(row.name);
        const auto p = main_catalog().find(row.name);
        ASSERT_TRUE(p);
        // DOUBLE_EQ, because these rates reach the catalog through per-million division or
        // derivation.
        EXPECT_DOUBLE_EQ(p->input_cost_per_token, row.input / 1e6);
        EXPECT_DOUBLE_EQ(p->output_cost_per_token, row.output / 1e6);
        EXPECT_DOUBLE_EQ(p->cache_creation_input_token_cost, row.cache_creation / 1e6);
        EXPECT_DOUBLE_EQ(p->cache_read_input_token_cost, row.cache_read / 1e6);
        EXPECT_FALSE(p->has_any_above_rate());
    }
    // A dated name the July data lacks takes its base model's long-context tier.
    const Pricing dated = *main_catalog().find("gpt-5.5-2026-04-24");
    EXPECT_DOUBLE_EQ(dated.input_cost_per_token, 5 / 1e6);
    EXPECT_DOUBLE_EQ(dated.output_cost_per_token, 30 / 1e6);
    EXPECT_EQ(dated.long_context_threshold, 272000u);
    EXPECT_DOUBLE_EQ(*dated.input_cost_per_token_above_200k_tokens, 10 / 1e6);
    EXPECT_DOUBLE_EQ(*dated.output_cost_per_token_above_200k_tokens, 45 / 1e6);
}

// The rules hold over 300 authored ids, listed in both prefixed and bare form, plus a set of
// asset-priced ids, a non-empty owner table and exactly five platforms.
TEST(EmbeddedDocuments, CatalogRules) {
    const ModelsDevCatalogRules& rules = embedded_catalog_rules();
    EXPECT_GT(rules.authored_model_ids.size(), 300u);
    EXPECT_TRUE(rules.authored_model_ids.contains("openai/gpt-5-4"));
    EXPECT_TRUE(rules.authored_model_ids.contains("gpt-5-4"));
    EXPECT_TRUE(rules.asset_priced_model_ids.contains("gpt-image-1"));
    EXPECT_FALSE(rules.owners.empty());
    EXPECT_EQ(rules.platforms.size(), 5u);
}

// pricing_revision must be exactly 40 characters, each a digit or a lowercase a to f.
TEST(EmbeddedDocuments, RevisionIsFortyLowercaseHexDigits) {
    const std::string_view revision = pricing_revision();
    ASSERT_EQ(revision.size(), 40u);
    EXPECT_TRUE(std::all_of(revision.begin(), revision.end(),
                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
    EXPECT_NE(revision, std::string(40, '0'));
}

// ---------------------------------------------------------------------------
// Damaged documents

std::string raw_deflate(std::string_view text) {
    // Zero-initialised, so zlib uses its default allocator.
    z_stream s{};
    // Negative window bits (-15) select raw deflate, with no zlib header or trailer. Level 9 with
    // memLevel 8.
    EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst-case output size, so a single Z_FINISH call can complete.
    std::string out(deflateBound(&s, text.size()), '\0');
    // zlib's next_in is not const, but deflate only reads the input.
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    s.avail_in = static_cast<uInt>(text.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    // Trim the buffer to the bytes actually written.
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// A view over the string's bytes, valid only while the string lives.
std::span<const unsigned char> bytes(const std::string& s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

TEST(DamagedDocuments, InflateSnapshot) {
    // 100000 identical bytes deflate to a tiny stream, so the inflater must grow its output far
    // beyond the input size.
    const std::string big(100000, 'x');
    const std::string packed = raw_deflate(big);
    EXPECT_EQ(inflate_snapshot(bytes(packed)), big);  // far larger than its compressed size
    // An empty document round-trips to an empty string, not to an error.
    EXPECT_EQ(inflate_snapshot(bytes(raw_deflate(""))), "");

    // Three bad inputs: a stream cut in half, bytes that are not deflate data, and a two-byte
    // header in front of valid raw data.
    const std::string truncated = packed.substr(0, packed.size() / 2);
    const std::string garbage = "\xff\xff\xff\xff not deflate";
    const std::string zlib_wrapped = "\x78\x9c" + raw_deflate("{}");
    for (const std::string* bad : {&truncated, &garbage, &zlib_wrapped}) {
        const auto text = inflate_snapshot(bytes(*bad));
        ASSERT_FALSE(text);
        // All three fail with the same text.
        EXPECT_EQ(text.error(), "inflate embedded pricing snapshot");
    }
    // An empty span fails to inflate too.
    const auto empty = inflate_snapshot({});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "inflate embedded pricing snapshot");

    // Inflates correctly, but the byte 0xE9 before a quote is not valid UTF-8. That fails with a
    // separate message.
    const auto latin1 = inflate_snapshot(bytes(raw_deflate("{\"caf\xe9\": 1}")));
    ASSERT_FALSE(latin1);
    EXPECT_EQ(latin1.error(), "embedded pricing snapshot is UTF-8");
}

TEST(DamagedDocuments, ParseFailureTexts) {
    // The failure text names the embedded file that could not be read.
    EXPECT_EQ(ModelsDevCatalogRules::parse("{").error(), "parse embedded models-dev-catalog-rules.json");
    // A model whose cost has only an input rate makes the whole build fail.
    EXPECT_EQ(build_models_dev_catalog(R"({"m": {"cost": {"input": 1}}})").error(),
              "embedded models-dev-pricing.json must parse");
    // The real embedded document builds.
    EXPECT_TRUE(build_models_dev_catalog(embedded_models_dev_json()).has_value());
}

}  // namespace

// Micro-benchmarks of the price catalog: building it at start-up (paid on every
// run) and finding a model's prices, first through the fuzzy pass over every
// key and then from the memo.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "meterly_core/detail/pricing_internals.hpp"
#include "meterly_core/pricing_catalog.hpp"
#include "pricing_embedded_data.hpp"

namespace {

using namespace meterly_core::pricing;
using Internals = detail::PricingMapInternals;

std::string inflated(std::span<const unsigned char> deflated) { return inflate_snapshot(deflated).value(); }

// Everything load_embedded does in a fresh process: inflate the three
// documents, parse the rules, build the models-dev catalog and
// then the main catalog on top of it.
void BM_BuildMainCatalogFromScratch(benchmark::State& state) {
    for (auto _ : state) {
        const std::string litellm = inflated(embedded_data::build_time_pricing_json);
        const std::string models_dev = inflated(embedded_data::build_time_models_dev_json);
        const std::string rules_text = inflated(embedded_data::models_dev_catalog_rules_json);
        const auto rules = ModelsDevCatalogRules::parse(rules_text);
        const PricingMap d = build_models_dev_catalog(models_dev).value();
        PricingMap m;
        m.load_json(litellm);
        CatalogBuilder builder(m);
        builder.put_builtin_pricing();
        builder.fill_long_context_rates_from(d);
        benchmark::DoNotOptimize(rules);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_BuildMainCatalogFromScratch)->Unit(benchmark::kMillisecond);

void BM_InflateDocuments(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(inflated(embedded_data::build_time_pricing_json));
        benchmark::DoNotOptimize(inflated(embedded_data::build_time_models_dev_json));
        benchmark::DoNotOptimize(inflated(embedded_data::models_dev_catalog_rules_json));
    }
}
BENCHMARK(BM_InflateDocuments)->Unit(benchmark::kMillisecond);

void BM_BuildModelsDevCatalog(benchmark::State& state) {
    const std::string_view text = embedded_models_dev_json();
    for (auto _ : state) benchmark::DoNotOptimize(build_models_dev_catalog(text));
}
BENCHMARK(BM_BuildModelsDevCatalog)->Unit(benchmark::kMillisecond);

// A catalog of one's own (as the adapters that build their own take) once the
// process-wide main catalog exists: a copy of it.
void BM_LoadEmbeddedWarm(benchmark::State& state) {
    benchmark::DoNotOptimize(PricingMap::load_embedded());
    for (auto _ : state) benchmark::DoNotOptimize(PricingMap::load_embedded());
}
BENCHMARK(BM_LoadEmbeddedWarm)->Unit(benchmark::kMillisecond);

const PricingMap& main_catalog() {
    static const PricingMap catalog = PricingMap::load_embedded();
    return catalog;
}

// A name that is no key: the fuzzy pass runs over the main catalog and then
// over the models-dev catalog.
void BM_FindNewNameFuzzy(benchmark::State& state, std::string_view name) {
    const PricingMap& m = main_catalog();
    for (auto _ : state) {
        Internals::clear_find_cache(m);
        benchmark::DoNotOptimize(m.find(name));
    }
}
BENCHMARK_CAPTURE(BM_FindNewNameFuzzy, found_in_main, std::string_view("openrouter/openai/gpt-5.5-preview"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FindNewNameFuzzy, found_in_models_dev, std::string_view("vendor/claude-opus-4.6-fast-x"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FindNewNameFuzzy, not_found, std::string_view("vendor/some-unknown-model-x"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FindNewNameFuzzy, exact_key, std::string_view("claude-sonnet-4-5"))->Unit(benchmark::kMicrosecond);

void BM_FindMemoized(benchmark::State& state) {
    const PricingMap& m = main_catalog();
    const std::string_view name = "vendor/some-unknown-model-x";
    benchmark::DoNotOptimize(m.find(name));
    for (auto _ : state) benchmark::DoNotOptimize(m.find(name));
}
BENCHMARK(BM_FindMemoized);

void BM_FindAtMemoized(benchmark::State& state) {
    const PricingMap& m = main_catalog();
    const std::string_view name = "claude-sonnet-4-5";
    benchmark::DoNotOptimize(m.find(name));
    for (auto _ : state) benchmark::DoNotOptimize(m.find_at(name, 1787038200000));
}
BENCHMARK(BM_FindAtMemoized);

}  // namespace

// The table of sources: which generator writes each, and how much of a home it holds.

#include <algorithm>
#include <array>
#include <iterator>

#include "generators.hpp"

namespace vela_bench::corpus {

namespace {

// Sources written as whole sessions only: the one-file corpus is for the line reader.
template <Generator Make>
Totals whole_sessions(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink) {
    return Make(budget, shape == Shape::one_file ? Shape::large_files : shape, rng, pools, sink);
}

// Every source the generator writes, in the order make_corpus writes them. A new
// source is one more row: its name as the reader's --source takes it, the function
// writing its files in the agent's own layout, its weight in a realistic home,
// and whether the large-file corpus holds it when no sources are named.
struct SourceGenerator {
    std::string_view name;
    Generator generate;
    unsigned home_weight;
    bool large_file_default;
};

// A home's weights: the byte shares of one user's eighteen agents, a few used daily
// and most now and then.
constexpr SourceGenerator kGenerators[] = {
    {"qwen", make_qwen, 12, true},
    {"amp", make_amp, 10, true},
    {"gemini", whole_sessions<make_gemini>, 8, true},
    {"copilot", whole_sessions<make_copilot>, 6, true},
    {"droid", whole_sessions<make_droid>, 5, true},
    {"kilo", whole_sessions<make_kilo>, 5, true},
    {"goose", whole_sessions<make_goose>, 4, true},
    {"zcode", whole_sessions<make_zcode>, 3, true},
    {"kimi", whole_sessions<make_kimi>, 6, true},
    {"grok", whole_sessions<make_grok>, 5, true},
    {"codebuff", whole_sessions<make_codebuff>, 5, true},
    {"pi", whole_sessions<make_pi>, 7, true},
    {"openclaw", whole_sessions<make_openclaw>, 6, true},
    {"antigravity", whole_sessions<make_antigravity>, 7, true},
    {"hermes", whole_sessions<make_hermes>, 3, false},
    {"opencode", whole_sessions<make_opencode>, 8, false},
    {"claude", whole_sessions<make_claude>, 14, false},
    {"codex", whole_sessions<make_codex>, 14, false},
};

constexpr auto kSourceNames = [] {
    std::array<std::string_view, std::size(kGenerators)> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = kGenerators[i].name;
    return names;
}();

constexpr auto kLargeFileSources = [] {
    constexpr auto count = std::count_if(std::begin(kGenerators), std::end(kGenerators),
                                         [](const SourceGenerator& g) { return g.large_file_default; });
    std::array<std::string_view, count> names{};
    std::size_t i = 0;
    for (const SourceGenerator& generator : kGenerators) {
        if (generator.large_file_default) names[i++] = generator.name;
    }
    return names;
}();

const SourceGenerator* find(std::string_view name) {
    const auto it = std::find_if(std::begin(kGenerators), std::end(kGenerators),
                                 [&](const SourceGenerator& g) { return g.name == name; });
    return it == std::end(kGenerators) ? nullptr : it;
}

}  // namespace

std::span<const std::string_view> sources() { return kSourceNames; }

std::span<const std::string_view> large_file_sources() { return kLargeFileSources; }

bool is_source(std::string_view name) { return find(name) != nullptr; }

unsigned home_weight(std::string_view name) {
    const SourceGenerator* generator = find(name);
    return generator == nullptr ? 0 : generator->home_weight;
}

Totals generate_source(std::string_view source, std::uint64_t seed, std::uint64_t budget, const FileSink& sink,
                       Shape shape) {
    const SourceGenerator* generator = find(source);
    if (generator == nullptr) return {};
    const Pools pools = make_pools(seed);
    Rng rng = source_rng(seed, source);
    return generator->generate(budget, shape, rng, pools, sink);
}

}  // namespace vela_bench::corpus

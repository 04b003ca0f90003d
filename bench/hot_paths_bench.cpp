// Micro-benchmarks of the work the reader does for every line it reads: splitting
// a file into lines, rejecting lines without usage, parsing a usage line, and
// looking a model's price up again.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "corpus.hpp"
#include "meterly_core/fast.hpp"
#include "meterly_core/pricing.hpp"

namespace {

using meterly_core::fast::ByteLines;
using meterly_core::fast::LinePrefilter;

constexpr std::string_view kUsageKey = "\"usageMetadata\"";

// One large chat file of realistic lines (8 MiB), made once.
const std::string& chat_file() {
    static const std::string bytes = vela_bench::corpus::qwen_chat_file(42, 8 << 20);
    return bytes;
}

// A line of that file: the first assistant line with usage, or the first tool
// result of a few KiB (the common kind of line without usage).
std::string sample_line(bool usage) {
    for (const std::string_view line : ByteLines(chat_file())) {
        const bool has_usage = line.find(kUsageKey) != std::string_view::npos;
        if (usage && has_usage) return std::string(line);
        if (!usage && !has_usage && line.find("\"type\":\"tool_result\"") != std::string_view::npos &&
            line.size() >= 4096 && line.size() <= 16384) {
            return std::string(line);
        }
    }
    return {};
}

void BM_ByteLines(benchmark::State& state) {
    const std::string& bytes = chat_file();
    for (auto _ : state) {
        std::size_t lines = 0;
        for (const std::string_view line : ByteLines(bytes)) lines += !line.empty();
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ByteLines);

void BM_Prefilter(benchmark::State& state, bool usage) {
    const std::string line = sample_line(usage);
    const LinePrefilter prefilter = LinePrefilter::all({kUsageKey});
    for (auto _ : state) {
        benchmark::DoNotOptimize(line.data());
        benchmark::DoNotOptimize(prefilter.matches(line));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
    state.counters["line_bytes"] = static_cast<double>(line.size());
}
BENCHMARK_CAPTURE(BM_Prefilter, usage_line, true);
BENCHMARK_CAPTURE(BM_Prefilter, other_line, false);

// Splitting plus prefiltering over a whole file: the reader's loop without the parse.
void BM_SplitAndPrefilter(benchmark::State& state) {
    const std::string& bytes = chat_file();
    const LinePrefilter prefilter = LinePrefilter::all({kUsageKey});
    for (auto _ : state) {
        std::size_t kept = 0;
        for (const std::string_view line : ByteLines(bytes)) kept += prefilter.matches(line);
        benchmark::DoNotOptimize(kept);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_SplitAndPrefilter);

// A name looked up before, so the answer comes from the lookup memo.
void BM_PricingFindMemoized(benchmark::State& state, std::string_view name) {
    static const auto catalog = meterly_core::pricing::PricingMap::load_embedded();
    benchmark::DoNotOptimize(catalog.find(name));
    for (auto _ : state) benchmark::DoNotOptimize(catalog.find(name));
}
BENCHMARK_CAPTURE(BM_PricingFindMemoized, known, std::string_view("qwen3-coder-plus"));
BENCHMARK_CAPTURE(BM_PricingFindMemoized, unknown, std::string_view("qwen3-coder-local-ft"));

}  // namespace

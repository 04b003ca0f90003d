// Micro-benchmarks of the work the reader does for every line it reads: splitting
// a file into lines, rejecting lines without usage, parsing a usage line, and
// looking a model's price up again.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>

#include <cstddef>
#include <string>
#include <string_view>

#include "corpus.hpp"
#include "meterly_core/line_scan.hpp"
#include "meterly_core/pricing.hpp"

#include "meterly_adapter_common/jsonl.hpp"
#include "meterly_adapter_common/line_stream.hpp"
#ifdef VELA_HAS_ADAPTER_qwen
#include "meterly_adapter_qwen/parser.hpp"
#endif
#ifdef VELA_HAS_ADAPTER_amp
#include "meterly_adapter_amp/parser.hpp"
#endif

namespace {

using meterly_core::line_scan::ByteLines;
using meterly_core::line_scan::LinePrefilter;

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

// The same file searched as the streaming reader does: one search of each
// 256 KiB chunk for the pattern that also counts the line feeds it passes, line
// ends found only after matches; with each search implementation.
void BM_ChunkSearch(benchmark::State& state, meterly_core::simd::Isa scan) {
    namespace detail = meterly_core::line_scan::detail;
    if (!meterly_core::simd::available(scan)) {
        state.SkipWithError("not supported on this machine");
        return;
    }
    const std::string& bytes = chat_file();
    constexpr std::size_t kChunk = std::size_t{256} << 10;
    for (auto _ : state) {
        std::size_t kept = 0;
        std::size_t line_no = 0;
        for (std::size_t chunk = 0; chunk < bytes.size(); chunk += kChunk) {
            std::string_view text = std::string_view(bytes).substr(chunk, kChunk);
            while (true) {
                const auto found = detail::find_line_with(text, kUsageKey, scan);
                line_no += found.line_feeds;
                if (found.match == std::string_view::npos) break;
                const std::size_t end = text.find('\n', found.match);
                ++kept;
                if (end == std::string_view::npos) break;
                ++line_no;
                text.remove_prefix(end + 1);
            }
        }
        benchmark::DoNotOptimize(kept);
        benchmark::DoNotOptimize(line_no);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK_CAPTURE(BM_ChunkSearch, portable, meterly_core::simd::Isa::portable);
BENCHMARK_CAPTURE(BM_ChunkSearch, avx2, meterly_core::simd::Isa::avx2);

// The whole streaming read of a chat file from the page cache: reading, the
// chunk search and handing out the candidate lines.
void BM_StreamLines(benchmark::State& state) {
    char pattern[] = "/tmp/vela-bench-stream-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0) {
        state.SkipWithError("mkstemp");
        return;
    }
    const std::string& bytes = chat_file();
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) state.SkipWithError("write");
    ::close(fd);
    const LinePrefilter prefilter = LinePrefilter::all({kUsageKey});
    for (auto _ : state) {
        std::size_t kept = 0;
        const auto result = meterly_adapter_common::stream_lines(
            std::filesystem::path(pattern), &prefilter,
            [&](const meterly_adapter_common::StreamedLine& line) { kept += line.text.size(); });
        if (!result) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(kept);
    }
    ::unlink(pattern);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_StreamLines);

#ifdef VELA_HAS_ADAPTER_qwen
// One assistant line with usage, through the adapter's record type (the whole
// line is checked, then the record's fields are read).
void BM_ParseQwenUsageLine(benchmark::State& state) {
    std::string buffer = sample_line(true);
    const std::size_t length = buffer.size();
    buffer.append(simdjson::SIMDJSON_PADDING, '\0');
    meterly_adapter_common::jsonl::Parser parser;
    for (auto _ : state) {
        auto line = meterly_adapter_common::jsonl::read_document<meterly_adapter_qwen::parser::QwenLine>(
            parser, buffer.data(), length, buffer.size());
        if (!line || !line->has_usage) state.SkipWithError("the sample line did not parse");
        benchmark::DoNotOptimize(line);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
    state.counters["line_bytes"] = static_cast<double>(length);
}
BENCHMARK(BM_ParseQwenUsageLine);
#endif

// One Amp thread file (4 MiB) parsed whole, step by step: the structural scan
// alone, the scan plus the check of the whole text, and the full read of the
// adapter's record; a DOM parse of the same bytes for comparison.
const std::string& amp_thread() {
    static const std::string bytes = [] {
        std::string text = vela_bench::corpus::amp_thread_file(42, 4 << 20);
        text.append(simdjson::SIMDJSON_PADDING, '\0');
        return text;
    }();
    return bytes;
}

enum class AmpStep { scan, check, read, dom };

void BM_AmpThread(benchmark::State& state, AmpStep step) {
    const std::string& buffer = amp_thread();
    const std::size_t length = buffer.size() - simdjson::SIMDJSON_PADDING;
    meterly_adapter_common::jsonl::Parser parser;
    simdjson::dom::parser dom;
    for (auto _ : state) {
        bool ok = false;
        if (step == AmpStep::scan || step == AmpStep::check) {
            simdjson::ondemand::document document;
            ok = !parser.iterate(buffer.data(), length, buffer.size()).get(document);
            if (ok && step == AmpStep::check)
                ok = !meterly_adapter_common::jsonl::validate_document(document,
                                                                       std::string_view(buffer.data(), length));
        } else if (step == AmpStep::dom) {
            simdjson::dom::element root;
            ok = !dom.parse(buffer.data(), length, false).get(root);
        } else {
#ifdef VELA_HAS_ADAPTER_amp
            auto thread = meterly_adapter_common::jsonl::read_document<meterly_adapter_amp::parser::AmpThread>(
                parser, buffer.data(), length, buffer.size());
            ok = thread && !thread->messages.empty();
#else
            state.SkipWithError("built without the Amp adapter");
            break;
#endif
        }
        if (!ok) state.SkipWithError("the sample thread did not parse");
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
}
BENCHMARK_CAPTURE(BM_AmpThread, scan, AmpStep::scan);
BENCHMARK_CAPTURE(BM_AmpThread, check, AmpStep::check);
BENCHMARK_CAPTURE(BM_AmpThread, read, AmpStep::read);
BENCHMARK_CAPTURE(BM_AmpThread, dom, AmpStep::dom);

// A name looked up before, so the answer comes from the lookup memo.
void BM_PricingFindMemoized(benchmark::State& state, std::string_view name) {
    static const auto catalog = meterly_core::pricing::PricingMap::load_embedded();
    benchmark::DoNotOptimize(catalog.find(name));
    for (auto _ : state) benchmark::DoNotOptimize(catalog.find(name));
}
BENCHMARK_CAPTURE(BM_PricingFindMemoized, known, std::string_view("qwen3-coder-plus"));
BENCHMARK_CAPTURE(BM_PricingFindMemoized, unknown, std::string_view("qwen3-coder-local-ft"));

}  // namespace

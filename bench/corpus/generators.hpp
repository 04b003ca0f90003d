/*
 * Declares the corpus generators, one per agent source, all with the Generator signature so any of
 * them can be held as that plain function pointer. Each takes a byte budget, a Shape, the shared
 * Rng and Pools, and a FileSink that receives every file it produces, and returns the Totals it
 * counted: files, bytes, records and usage records. make_gemini and make_grok loop until their
 * byte total reaches budget, so their last file can carry them past it.
 */
#pragma once
// One generator per source, each in its own file: it writes about `budget`
// bytes of the agent's files, in the agent's own layout, through `sink`.

#include <cstdint>

#include "common.hpp"

namespace vela_bench::corpus {

using Generator = Totals (*)(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink);

Totals make_qwen(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink);
Totals make_amp(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink);
Totals make_gemini(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink);
Totals make_copilot(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink);
Totals make_droid(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink);
Totals make_kilo(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink);
Totals make_goose(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink);
Totals make_zcode(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink);
Totals make_kimi(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink);
Totals make_grok(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink);
Totals make_codebuff(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink);
Totals make_pi(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink);
Totals make_openclaw(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink);
Totals make_antigravity(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink);
Totals make_hermes(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink);
Totals make_opencode(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink);
Totals make_claude(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink);
Totals make_codex(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink);

}  // namespace vela_bench::corpus

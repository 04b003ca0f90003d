#pragma once
// The pieces every source's generator shares: deterministic randomness, JSON
// writing, text pools, size and token draws, and the source's random stream.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corpus.hpp"

namespace vela_bench::corpus {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Deterministic randomness (integer only, so the corpus never depends on libm).

__extension__ typedef unsigned __int128 Wide;

class Rng {
public:
    explicit Rng(std::uint64_t seed) {
        for (auto& word : state_) word = splitmix(seed);
    }

    std::uint64_t next() {
        const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotl(state_[3], 45);
        return result;
    }

    // Uniform in [0, n).
    std::uint64_t below(std::uint64_t n) {
        return n == 0 ? 0 : static_cast<std::uint64_t>((static_cast<Wide>(next()) * n) >> 64);
    }
    // Uniform in [lo, hi].
    std::uint64_t between(std::uint64_t lo, std::uint64_t hi) { return lo + below(hi - lo + 1); }
    // True with probability per_mille / 1000.
    bool chance(unsigned per_mille) { return below(1000) < per_mille; }
    // Roughly log-uniform in [lo, hi]: a uniform octave, then uniform inside it.
    std::uint64_t spread(std::uint64_t lo, std::uint64_t hi) {
        if (lo == 0) lo = 1;
        unsigned octaves = 0;
        while ((lo << (octaves + 1)) <= hi) ++octaves;
        const std::uint64_t base = lo << below(octaves + 1);
        return std::min(hi, base + below(base));
    }
    template <class T>
    const T& pick(std::span<const T> items) {
        return items[below(items.size())];
    }
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    static std::uint64_t splitmix(std::uint64_t& x) {
        std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    std::uint64_t state_[4];
};

// ---------------------------------------------------------------------------
// Small JSON writing helpers. Text pools hold already escaped JSON string bodies.

void append_num(std::string& out, std::uint64_t value);
void append_escaped(std::string& out, std::string_view raw);
void append_hex(std::string& out, Rng& rng, int digits);
std::string uuid(Rng& rng);
// A time-ordered UUID (version 7): `ms` in its first 48 bits.
std::string uuid_v7(Rng& rng, std::int64_t ms);
// The text as a JSON string, or null when it is empty (a first event's parent).
void append_string_or_null(std::string& out, std::string_view text);
// The bytes as one zstd frame (level 3).
std::string zstd_frame(std::string_view bytes);
// RFC 3339 UTC text with milliseconds, e.g. 2025-06-01T12:00:00.123Z.
std::string timestamp_text(std::int64_t ms);

// ---------------------------------------------------------------------------
// Text pools: long runs of escaped prose and code, cut at piece boundaries so a
// slice never splits an escape sequence or a UTF-8 character.

inline constexpr std::string_view kFileNames[] = {
    "src/index.ts",        "src/server.ts",         "src/components/App.tsx", "src/lib/parse.ts",   "src/api/routes.py",
    "pkg/store/store.go",  "src/main.rs",           "tests/test_parser.py",   "README.md",          "package.json",
    "src/util/date.ts",    "internal/cache/lru.go", "src/reader.cpp",         "include/reader.hpp", "Makefile",
    "docs/architecture.md"};

class TextPool {
public:
    std::string_view slice(Rng& rng, std::size_t length) const {
        const std::size_t limit = text_.size() - std::min(text_.size(), length + 64);
        const auto first = std::upper_bound(cuts_.begin(), cuts_.end(), static_cast<std::uint32_t>(limit));
        const std::size_t starts = std::max<std::size_t>(1, static_cast<std::size_t>(first - cuts_.begin()));
        const std::uint32_t start = cuts_[rng.below(starts)];
        auto end = std::lower_bound(cuts_.begin(), cuts_.end(), static_cast<std::uint32_t>(start + length));
        const std::uint32_t stop = end == cuts_.end() ? static_cast<std::uint32_t>(text_.size()) : *end;
        return std::string_view(text_).substr(start, stop - start);
    }

    static TextPool prose(Rng& rng, std::size_t size);
    static TextPool code(Rng& rng, std::size_t size);

private:
    // Appends one piece of raw text, escaped, and marks the cut after it.
    void piece(std::string_view raw) {
        append_escaped(text_, raw);
        cuts_.push_back(static_cast<std::uint32_t>(text_.size()));
    }

    std::string text_;
    std::vector<std::uint32_t> cuts_{0};
};

struct Pools {
    TextPool prose;
    TextPool code;
};

// Text lengths in bytes, per kind of message.
std::size_t user_text_length(Rng& rng);
std::size_t assistant_text_length(Rng& rng);
std::size_t thinking_length(Rng& rng);
std::size_t tool_output_length(Rng& rng);

// ---------------------------------------------------------------------------
// Models: names the catalog prices, and names it does not know.

struct ModelMix {
    std::span<const std::string_view> known;
    std::span<const std::string_view> unknown;
    unsigned unknown_per_mille;

    std::string_view pick(Rng& rng) const {
        return rng.chance(unknown_per_mille) ? rng.pick(unknown) : rng.pick(known);
    }
};

// Base time of every corpus: 2025-03-01T00:00:00Z; sessions spread over 240 days.
inline constexpr std::int64_t kBaseMs = 1'740'787'200'000;
inline constexpr std::int64_t kSpanMs = 240LL * 24 * 3600 * 1000;

// Running token counts of one conversation.
struct Context {
    std::uint64_t prompt = 0;
    void grow(Rng& rng, std::size_t bytes) {
        prompt += bytes / 4 + rng.below(200);
        // Agents compress the conversation when the context window fills up.
        if (prompt > 180'000) prompt = 20'000 + rng.below(10'000);
    }
};

// The tokens of one reply of an agent with prompt caching: a few fresh input
// tokens, the conversation so far read from the cache, new cache writes.
struct ReplyTokens {
    std::uint64_t input;
    std::uint64_t cache_write;
    std::uint64_t cache_read;
    std::uint64_t output;
};

ReplyTokens reply_tokens(Rng& rng, const Context& context, std::size_t text_size);

std::string tool_use_id(Rng& rng);

// ---------------------------------------------------------------------------
// Sources.

Pools make_pools(std::uint64_t seed);

// One random stream per source, so adding a source leaves the others' files unchanged.
Rng source_rng(std::uint64_t seed, std::string_view source);

// A session's size as `shape` cuts the source's bytes (at most `left`): sessions
// of every size up to `large_cap`, the whole budget in one file, or a home's mix.
std::uint64_t session_target(Rng& rng, std::uint64_t large_cap, std::uint64_t left, Shape shape = Shape::large_files);

// A session's start: somewhere in the corpus's span of days.
std::int64_t session_start(Rng& rng);

}  // namespace vela_bench::corpus

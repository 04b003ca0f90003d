#include "meterly_core/line_scan.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(METERLY_SIMD_X86)
#include <immintrin.h>
#endif

namespace meterly_core::line_scan {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// memmem, which glibc answers with a two-way search.
std::size_t find_portable(std::string_view haystack, std::string_view needle) noexcept {
    if (needle.empty()) return 0;
    if (needle.size() > haystack.size()) return npos;
    const void* found = ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size());
    return found == nullptr ? npos : static_cast<std::size_t>(static_cast<const char*>(found) - haystack.data());
}

// Position by position, a needle compared only where its first byte stands.
std::size_t find_any_portable(std::string_view haystack, std::span<const std::string> needles) noexcept {
    bool starts[256] = {};
    for (const std::string& needle : needles) {
        if (needle.empty()) return 0;
        starts[static_cast<unsigned char>(needle[0])] = true;
    }
    for (std::size_t at = 0; at < haystack.size(); ++at) {
        if (!starts[static_cast<unsigned char>(haystack[at])]) continue;
        const std::string_view rest = haystack.substr(at);
        for (const std::string& needle : needles) {
            if (rest.starts_with(needle)) return at;
        }
    }
    return npos;
}

// One memchr per line feed: lines are long next to the word a count would take.
std::size_t count_portable(std::string_view bytes) noexcept {
    std::size_t count = 0;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p != end && (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))))) {
        ++count;
        ++p;
    }
    return count;
}

// A plain search, then the line around the match and a count up to it.
LineMatch find_line_portable(std::string_view text, std::string_view needle) noexcept {
    const std::size_t match = find_portable(text, needle);
    if (match == npos) return LineMatch{npos, 0, count_portable(text)};
    const void* before = ::memrchr(text.data(), '\n', match);
    const std::size_t line_start =
        before == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(before) - text.data()) + 1;
    return LineMatch{match, line_start, count_portable(text.substr(0, line_start))};
}

#if defined(METERLY_SIMD_X86)

// Bit i is set when position i of the 32 at p starts with the two bytes.
[[gnu::target("avx2")]] inline std::uint32_t pair_mask(const char* p, __m256i first, __m256i second) noexcept {
    const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(at, first), _mm256_cmpeq_epi8(next, second))));
}

[[gnu::target("avx2")]] std::size_t find_avx2(std::string_view haystack, std::string_view needle) noexcept {
    const std::size_t n = haystack.size();
    const std::size_t m = needle.size();
    if (m < 2 || m > n) return find_portable(haystack, needle);
    const char* const h = haystack.data();
    const std::size_t last_start = n - m;
    // Where both first bytes match, the rest of the needle is compared.
    const auto confirm = [&](std::size_t at) { return std::memcmp(h + at + 2, needle.data() + 2, m - 2) == 0; };
    const __m256i first = _mm256_set1_epi8(needle[0]);
    const __m256i second = _mm256_set1_epi8(needle[1]);
    std::size_t i = 0;
    // A block reads 65 bytes from i: the 64 starts and the byte after the last.
    for (; i + 65 <= n; i += 64) {
        std::uint64_t mask = pair_mask(h + i, first, second) | std::uint64_t{pair_mask(h + i + 32, first, second)}
                                                                   << 32;
        for (; mask != 0; mask &= mask - 1) {
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(mask));
            if (at > last_start) return npos;
            if (confirm(at)) return at;
        }
    }
    for (; i <= last_start; ++i) {
        if (h[i] == needle[0] && h[i + 1] == needle[1] && confirm(i)) return i;
    }
    return npos;
}

// The needles' distinct first two bytes, for filtering on all of them at once.
constexpr std::size_t kMaxPairs = 8;

[[gnu::target("avx2")]] std::size_t find_any_avx2(std::string_view haystack,
                                                  std::span<const std::string> needles) noexcept {
    if (needles.size() == 1) return find_avx2(haystack, needles[0]);
    std::array<std::pair<char, char>, kMaxPairs> pairs;
    std::size_t pair_count = 0;
    for (const std::string& needle : needles) {
        if (needle.size() < 2) return find_any_portable(haystack, needles);
        const std::pair<char, char> pair{needle[0], needle[1]};
        if (std::find(pairs.begin(), pairs.begin() + pair_count, pair) != pairs.begin() + pair_count) continue;
        if (pair_count == kMaxPairs) return find_any_portable(haystack, needles);
        pairs[pair_count++] = pair;
    }
    if (pair_count == 0) return npos;
    __m256i first[kMaxPairs];
    __m256i second[kMaxPairs];
    for (std::size_t p = 0; p < pair_count; ++p) {
        first[p] = _mm256_set1_epi8(pairs[p].first);
        second[p] = _mm256_set1_epi8(pairs[p].second);
    }
    const std::size_t n = haystack.size();
    const char* const h = haystack.data();
    // Where the first two bytes of some needle stand, each needle is compared.
    const auto match_at = [&](std::size_t at) {
        const std::string_view rest(h + at, n - at);
        for (const std::string& needle : needles) {
            if (rest.starts_with(needle)) return true;
        }
        return false;
    };
    std::size_t i = 0;
    // A block reads 65 bytes from i: the 64 starts and the byte after the last.
    for (; i + 65 <= n; i += 64) {
        const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i));
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + 1));
        const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + 32));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + 33));
        __m256i low = _mm256_setzero_si256();
        __m256i high = _mm256_setzero_si256();
        for (std::size_t p = 0; p < pair_count; ++p) {
            low = _mm256_or_si256(low,
                                  _mm256_and_si256(_mm256_cmpeq_epi8(a0, first[p]), _mm256_cmpeq_epi8(b0, second[p])));
            high = _mm256_or_si256(high,
                                   _mm256_and_si256(_mm256_cmpeq_epi8(a1, first[p]), _mm256_cmpeq_epi8(b1, second[p])));
        }
        std::uint64_t mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
                             std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
        for (; mask != 0; mask &= mask - 1) {
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(mask));
            if (match_at(at)) return at;
        }
    }
    for (; i < n; ++i) {
        if (match_at(i)) return i;
    }
    return npos;
}

[[gnu::target("avx2,popcnt")]] std::size_t count_avx2(std::string_view bytes) noexcept {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    const __m256i line_feed = _mm256_set1_epi8('\n');
    std::size_t count = 0;
    for (; end - p >= 64; p += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, line_feed)));
        const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, line_feed)));
        count += static_cast<std::size_t>(std::popcount(low | std::uint64_t{high} << 32));
    }
    for (; p != end; ++p) count += *p == '\n' ? 1 : 0;
    return count;
}

// Bit i is set when byte i of the 64 at p is a line feed.
[[gnu::target("avx2")]] inline std::uint64_t line_feed_mask(const char* p) noexcept {
    const __m256i line_feed = _mm256_set1_epi8('\n');
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, line_feed)));
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, line_feed)));
    return low | std::uint64_t{high} << 32;
}

// The start of the line holding text[at], where `before` has the bits of the
// line feeds in block i before it.
std::size_t line_start_of(std::string_view text, std::size_t i, std::uint64_t before) noexcept {
    if (before != 0) return i + 64 - static_cast<std::size_t>(std::countl_zero(before));
    const void* lf = ::memrchr(text.data(), '\n', i);
    return lf == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1;
}

// find_avx2 and count_avx2 fused: each 64-byte block is loaded once for both.
// The loop only counts line feeds: the start of the matching line is looked
// up once, at the match.
[[gnu::target("avx2,popcnt")]] LineMatch find_line_avx2(std::string_view text, std::string_view needle) noexcept {
    const std::size_t n = text.size();
    const std::size_t m = needle.size();
    if (m < 2 || m > n) return find_line_portable(text, needle);
    const char* const h = text.data();
    const std::size_t last_start = n - m;
    const __m256i first = _mm256_set1_epi8(needle[0]);
    const __m256i second = _mm256_set1_epi8(needle[1]);
    std::size_t line_feeds = 0;  // before block i
    std::size_t i = 0;
    for (; i + 65 <= n; i += 64) {
        const std::uint64_t lf = line_feed_mask(h + i);
        std::uint64_t starts = pair_mask(h + i, first, second) | std::uint64_t{pair_mask(h + i + 32, first, second)}
                                                                     << 32;
        for (; starts != 0; starts &= starts - 1) {
            const unsigned bit = static_cast<unsigned>(std::countr_zero(starts));
            const std::size_t at = i + bit;
            if (at > last_start) return LineMatch{npos, 0, line_feeds + count_avx2(text.substr(i))};
            if (std::memcmp(h + at + 2, needle.data() + 2, m - 2) != 0) continue;
            const std::uint64_t before = lf & ((std::uint64_t{1} << bit) - 1);
            return LineMatch{at, line_start_of(text, i, before),
                             line_feeds + static_cast<std::size_t>(std::popcount(before))};
        }
        line_feeds += static_cast<std::size_t>(std::popcount(lf));
    }
    std::size_t line_start = line_start_of(text, i, 0);
    for (; i < n; ++i) {
        if (i <= last_start && h[i] == needle[0] && std::memcmp(h + i + 1, needle.data() + 1, m - 1) == 0) {
            return LineMatch{i, line_start, line_feeds};
        }
        if (h[i] == '\n') {
            ++line_feeds;
            line_start = i + 1;
        }
    }
    return LineMatch{npos, 0, line_feeds};
}

#endif

using FindFn = std::size_t (*)(std::string_view, std::string_view) noexcept;
using FindAnyFn = std::size_t (*)(std::string_view, std::span<const std::string>) noexcept;
using CountFn = std::size_t (*)(std::string_view) noexcept;
using FindLineFn = LineMatch (*)(std::string_view, std::string_view) noexcept;

constexpr simd::Kernels<FindFn> kFind{.portable = find_portable, .avx2 = METERLY_SIMD_X86_ONLY(find_avx2)};
constexpr simd::Kernels<FindAnyFn> kFindAny{.portable = find_any_portable,
                                            .avx2 = METERLY_SIMD_X86_ONLY(find_any_avx2)};
constexpr simd::Kernels<CountFn> kCount{.portable = count_portable, .avx2 = METERLY_SIMD_X86_ONLY(count_avx2)};
constexpr simd::Kernels<FindLineFn> kFindLine{.portable = find_line_portable,
                                              .avx2 = METERLY_SIMD_X86_ONLY(find_line_avx2)};

}  // namespace

std::size_t find_bytes(std::string_view haystack, std::string_view needle) noexcept {
    static const FindFn find = kFind.best();
    return find(haystack, needle);
}

std::size_t find_any_bytes(std::string_view haystack, std::span<const std::string> needles) noexcept {
    static const FindAnyFn find_any = kFindAny.best();
    return find_any(haystack, needles);
}

std::size_t count_line_feeds(std::string_view bytes) noexcept {
    static const CountFn count = kCount.best();
    return count(bytes);
}

LineMatch find_line_with(std::string_view text, std::string_view needle) noexcept {
    static const FindLineFn find_line = kFindLine.best();
    return find_line(text, needle);
}

namespace detail {

std::size_t find_bytes(std::string_view haystack, std::string_view needle, Isa isa) noexcept {
    return kFind.for_isa(isa)(haystack, needle);
}

std::size_t find_any_bytes(std::string_view haystack, std::span<const std::string> needles, Isa isa) noexcept {
    return kFindAny.for_isa(isa)(haystack, needles);
}

std::size_t count_line_feeds(std::string_view bytes, Isa isa) noexcept { return kCount.for_isa(isa)(bytes); }

LineMatch find_line_with(std::string_view text, std::string_view needle, Isa isa) noexcept {
    return kFindLine.for_isa(isa)(text, needle);
}

}  // namespace detail

std::optional<std::string_view> ByteLines::next() noexcept {
    if (rest_.empty()) return std::nullopt;
    const void* newline = std::memchr(rest_.data(), '\n', rest_.size());
    if (newline == nullptr) {
        const std::string_view line = rest_;
        rest_ = {};
        return line;
    }
    const auto length = static_cast<std::size_t>(static_cast<const char*>(newline) - rest_.data());
    const std::string_view line = rest_.substr(0, length);
    rest_.remove_prefix(length + 1);
    return line;
}

ByteLines::iterator& ByteLines::iterator::operator++() noexcept {
    if (owner_ == nullptr) return *this;
    if (auto line = owner_->next()) {
        line_ = *line;
    } else {
        owner_ = nullptr;
        line_ = {};
    }
    return *this;
}

bool contains_bytes(std::string_view haystack, std::string_view needle) noexcept {
    return find_bytes(haystack, needle) != npos;
}

LinePrefilter::LinePrefilter(Mode mode, std::vector<std::string> patterns)
    : mode_(mode), patterns_(std::move(patterns)) {}

LinePrefilter LinePrefilter::all(std::initializer_list<std::string_view> patterns) {
    return LinePrefilter(Mode::all, std::vector<std::string>(patterns.begin(), patterns.end()));
}

LinePrefilter LinePrefilter::any(std::initializer_list<std::string_view> patterns) {
    return LinePrefilter(Mode::any, std::vector<std::string>(patterns.begin(), patterns.end()));
}

LinePrefilter LinePrefilter::all(const std::vector<std::string>& patterns) {
    return LinePrefilter(Mode::all, patterns);
}

LinePrefilter LinePrefilter::any(const std::vector<std::string>& patterns) {
    return LinePrefilter(Mode::any, patterns);
}

bool LinePrefilter::matches(std::string_view line) const noexcept {
    if (mode_ == Mode::all) {
        for (const auto& pattern : patterns_) {
            if (!contains_bytes(line, pattern)) return false;
        }
        return true;
    }
    for (const auto& pattern : patterns_) {
        if (contains_bytes(line, pattern)) return true;
    }
    return false;
}

}  // namespace meterly_core::line_scan

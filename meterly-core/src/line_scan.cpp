#include "meterly_core/line_scan.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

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

// The line around a match found by a plain search, and a count up to it.
LineMatch line_of_match(std::string_view text, std::size_t match) noexcept {
    if (match == npos) return LineMatch{npos, 0, count_portable(text)};
    const void* before = ::memrchr(text.data(), '\n', match);
    const std::size_t line_start =
        before == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(before) - text.data()) + 1;
    return LineMatch{match, line_start, count_portable(text.substr(0, line_start))};
}

LineMatch find_line_portable(std::string_view text, std::string_view needle) noexcept {
    return line_of_match(text, find_portable(text, needle));
}

LineMatch find_line_any_portable(std::string_view text, std::span<const std::string> needles) noexcept {
    return line_of_match(text, find_any_portable(text, needles));
}

// Whether the needle (two bytes or more) stands at text[at]. Its third byte is
// compared first: most candidates of the block filter fail there, without a call
// to memcmp.
inline bool stands_at(std::string_view text, std::size_t at, std::string_view needle) noexcept {
    return needle.size() <= text.size() - at && text[at] == needle[0] && text[at + 1] == needle[1] &&
           (needle.size() == 2 || (text[at + 2] == needle[2] &&
                                   std::memcmp(text.data() + at + 3, needle.data() + 3, needle.size() - 3) == 0));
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
    const auto confirm = [&](std::size_t at) { return stands_at(haystack, at, needle); };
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
        if (confirm(i)) return i;
    }
    return npos;
}

// The needles' distinct first two bytes, at most kMaxPairs of them.
constexpr std::size_t kMaxPairs = 8;
struct PairList {
    std::array<std::pair<char, char>, kMaxPairs> pairs;
    std::size_t count = 0;
};

// None when a needle is shorter than two bytes or there are more pairs than
// kMaxPairs: the portable kernel runs then.
std::optional<PairList> pairs_of(std::span<const std::string> needles) noexcept {
    PairList list;
    for (const std::string& needle : needles) {
        if (needle.size() < 2) return std::nullopt;
        const std::pair<char, char> pair{needle[0], needle[1]};
        const auto end = list.pairs.begin() + static_cast<std::ptrdiff_t>(list.count);
        if (std::find(list.pairs.begin(), end, pair) != end) continue;
        if (list.count == kMaxPairs) return std::nullopt;
        list.pairs[list.count++] = pair;
    }
    return list;
}

// The candidates of several needles: the positions where the first two bytes
// of one of them stand, N pairs filtered at once (a list of fewer repeats its
// first pair). N is fixed so that the pairs stay in registers.
template <std::size_t N>
class AnyPairs {
public:
    [[gnu::target("avx2")]] AnyPairs(std::span<const std::string> needles, const PairList& list) noexcept
        : needles_(needles) {
        for (std::size_t p = 0; p < N; ++p) {
            const auto& pair = list.pairs[p < list.count ? p : 0];
            first_[p] = _mm256_set1_epi8(pair.first);
            second_[p] = _mm256_set1_epi8(pair.second);
        }
    }

    // Bit i is set when position i of the 64 at p starts with one of the pairs.
    [[gnu::target("avx2")]] std::uint64_t starts(const char* p) const noexcept {
        return half(p) | std::uint64_t{half(p + 32)} << 32;
    }

    // Whether one of the needles stands at text[at].
    bool match(std::string_view text, std::size_t at) const noexcept {
        for (const std::string& needle : needles_) {
            if (stands_at(text, at, needle)) return true;
        }
        return false;
    }

private:
    [[gnu::target("avx2")]] std::uint32_t half(const char* p) const noexcept {
        const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
        __m256i any = _mm256_setzero_si256();
        for (std::size_t i = 0; i < N; ++i) {
            any = _mm256_or_si256(
                any, _mm256_and_si256(_mm256_cmpeq_epi8(at, first_[i]), _mm256_cmpeq_epi8(next, second_[i])));
        }
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(any));
    }

    std::span<const std::string> needles_;
    __m256i first_[N];
    __m256i second_[N];
};

// run(filter) with the AnyPairs of the needles' pairs, else portable().
template <class Run, class Portable>
[[gnu::target("avx2")]] auto with_any_pairs(std::span<const std::string> needles, Run run, Portable portable) noexcept {
    const auto list = pairs_of(needles);
    if (!list || list->count == 0) return portable();
    switch (list->count) {
        case 1:
            return run(AnyPairs<1>(needles, *list));
        case 2:
            return run(AnyPairs<2>(needles, *list));
        case 3:
            return run(AnyPairs<3>(needles, *list));
        case 4:
            return run(AnyPairs<4>(needles, *list));
        default:
            return run(AnyPairs<kMaxPairs>(needles, *list));
    }
}

[[gnu::target("avx2")]] std::size_t find_any_avx2(std::string_view haystack,
                                                  std::span<const std::string> needles) noexcept {
    if (needles.size() == 1) return find_avx2(haystack, needles[0]);
    const auto search = [&](const auto& pairs) [[gnu::target("avx2")]] {
        const std::size_t n = haystack.size();
        std::size_t i = 0;
        // A block reads 65 bytes from i: the 64 starts and the byte after the last.
        for (; i + 65 <= n; i += 64) {
            for (std::uint64_t mask = pairs.starts(haystack.data() + i); mask != 0; mask &= mask - 1) {
                const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(mask));
                if (pairs.match(haystack, at)) return at;
            }
        }
        for (; i < n; ++i) {
            if (pairs.match(haystack, i)) return i;
        }
        return npos;
    };
    return with_any_pairs(needles, search, [&] { return find_any_portable(haystack, needles); });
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

// One needle: the candidates of its first two bytes.
class OnePair {
public:
    [[gnu::target("avx2")]] explicit OnePair(std::string_view needle) noexcept
        : needle_(needle), first_(_mm256_set1_epi8(needle[0])), second_(_mm256_set1_epi8(needle[1])) {}

    [[gnu::target("avx2")]] std::uint64_t starts(const char* p) const noexcept {
        return pair_mask(p, first_, second_) | std::uint64_t{pair_mask(p + 32, first_, second_)} << 32;
    }

    bool match(std::string_view text, std::size_t at) const noexcept { return stands_at(text, at, needle_); }

private:
    std::string_view needle_;
    __m256i first_;
    __m256i second_;
};

// A search for the candidates of `filter` (OnePair, AnyPairs) fused with the
// count of line feeds: each 64-byte block is loaded once for both, and the
// start of the matching line is looked up once, at the match. For the three
// line types of a Codex rollout this takes two fifths fewer instructions than a
// search for any of them followed by a count of the lines passed.
template <class Filter>
[[gnu::target("avx2,popcnt")]] LineMatch find_line_blocks(std::string_view text, const Filter& filter) noexcept {
    const std::size_t n = text.size();
    const char* const h = text.data();
    std::size_t line_feeds = 0;  // before block i
    std::size_t i = 0;
    for (; i + 65 <= n; i += 64) {
        const std::uint64_t lf = line_feed_mask(h + i);
        for (std::uint64_t starts = filter.starts(h + i); starts != 0; starts &= starts - 1) {
            const unsigned bit = static_cast<unsigned>(std::countr_zero(starts));
            if (!filter.match(text, i + bit)) continue;
            const std::uint64_t before = lf & ((std::uint64_t{1} << bit) - 1);
            return LineMatch{i + bit, line_start_of(text, i, before),
                             line_feeds + static_cast<std::size_t>(std::popcount(before))};
        }
        line_feeds += static_cast<std::size_t>(std::popcount(lf));
    }
    std::size_t line_start = line_start_of(text, i, 0);
    for (; i < n; ++i) {
        if (filter.match(text, i)) return LineMatch{i, line_start, line_feeds};
        if (h[i] == '\n') {
            ++line_feeds;
            line_start = i + 1;
        }
    }
    return LineMatch{npos, 0, line_feeds};
}

[[gnu::target("avx2,popcnt")]] LineMatch find_line_avx2(std::string_view text, std::string_view needle) noexcept {
    if (needle.size() < 2 || needle.size() > text.size()) return find_line_portable(text, needle);
    return find_line_blocks(text, OnePair(needle));
}

[[gnu::target("avx2,popcnt")]] LineMatch find_line_any_avx2(std::string_view text,
                                                            std::span<const std::string> needles) noexcept {
    if (needles.size() == 1) return find_line_avx2(text, needles[0]);
    return with_any_pairs(
        needles, [&](const auto& pairs) { return find_line_blocks(text, pairs); },
        [&] { return find_line_any_portable(text, needles); });
}

#endif

using FindFn = std::size_t (*)(std::string_view, std::string_view) noexcept;
using FindAnyFn = std::size_t (*)(std::string_view, std::span<const std::string>) noexcept;
using CountFn = std::size_t (*)(std::string_view) noexcept;
using FindLineFn = LineMatch (*)(std::string_view, std::string_view) noexcept;
using FindLineAnyFn = LineMatch (*)(std::string_view, std::span<const std::string>) noexcept;

constexpr simd::Kernels<FindFn> kFind{.portable = find_portable, .avx2 = METERLY_SIMD_X86_ONLY(find_avx2)};
constexpr simd::Kernels<FindAnyFn> kFindAny{.portable = find_any_portable,
                                            .avx2 = METERLY_SIMD_X86_ONLY(find_any_avx2)};
constexpr simd::Kernels<CountFn> kCount{.portable = count_portable, .avx2 = METERLY_SIMD_X86_ONLY(count_avx2)};
constexpr simd::Kernels<FindLineFn> kFindLine{.portable = find_line_portable,
                                              .avx2 = METERLY_SIMD_X86_ONLY(find_line_avx2)};
constexpr simd::Kernels<FindLineAnyFn> kFindLineAny{.portable = find_line_any_portable,
                                                    .avx2 = METERLY_SIMD_X86_ONLY(find_line_any_avx2)};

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

LineMatch find_line_with_any(std::string_view text, std::span<const std::string> needles) noexcept {
    static const FindLineAnyFn find_line_any = kFindLineAny.best();
    return find_line_any(text, needles);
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

LineMatch find_line_with_any(std::string_view text, std::span<const std::string> needles, Isa isa) noexcept {
    return kFindLineAny.for_isa(isa)(text, needles);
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

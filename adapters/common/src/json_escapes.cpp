#include "meterly_adapter_common/json_escapes.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#if defined(METERLY_SIMD_X86)
#include <immintrin.h>
#endif

// Why one pass over the whole text answers for every string
// ---------------------------------------------------------
// Unescaping a string reads it from its opening quote and takes each backslash
// it meets as the start of an escape, which must be one of the eight one-letter
// escapes or \uXXXX (a high surrogate followed by an escaped low one, never a
// lone surrogate). The pass does the same from the start of the text. For a
// text whose other tokens the document walk accepts, the verdicts are the same:
// - A backslash outside a string would be part of a number or literal token,
//   and the walk rejects every such token; so every backslash met is inside a
//   string.
// - The pass enters each string outside any escape. The structural scan ends a
//   string at the first quote after an even run of backslashes (none counts as
//   even); pairing backslashes from the opening quote never consumes that
//   quote, and no accepted escape reaches past it (hex digits and "\u" hold no
//   quote). So inside each string the pass pairs backslashes exactly as
//   unescaping does, and meets its first refused escape, if any.
// The block form below finds the same escapes with masks: in each run of
// backslashes the first, third, ... begin an escape, which is what pairing
// gives, since no escape ends inside a run (hex digits are no backslashes).
//
// Nothing else in a string is checked here, nor by unescaping: the structural
// scan rejects unclosed strings, invalid UTF-8 and unescaped control characters
// (so does simdjson 3.0.1's, checked).

namespace meterly_adapter_common::jsonl {

namespace {

// The value of each byte as a hex digit, or -1.
constexpr auto kHexDigits = [] {
    std::array<std::int8_t, 256> digits{};
    for (int c = 0; c < 256; ++c) {
        digits[c] = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
    }
    return digits;
}();

// The code unit of the four hex digits at p, or -1 (also when fewer than four
// bytes are left before end).
std::int32_t hex4(const char* p, const char* end) noexcept {
    if (end - p < 4) return -1;
    std::int32_t digits[4];
    for (int i = 0; i < 4; ++i) digits[i] = kHexDigits[static_cast<unsigned char>(p[i])];
    if ((digits[0] | digits[1] | digits[2] | digits[3]) < 0) return -1;
    return digits[0] << 12 | digits[1] << 8 | digits[2] << 4 | digits[3];
}

bool is_high_surrogate(std::int32_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(std::int32_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Checks the escape at p (*p is a backslash) and returns the byte after it, or
// nullptr when unescaping would refuse it.
const char* skip_escape(const char* p, const char* end) noexcept {
    if (end - p < 2) return nullptr;
    switch (p[1]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            return p + 2;
        case 'u': {
            const std::int32_t unit = hex4(p + 2, end);
            if (unit < 0 || is_low_surrogate(unit)) return nullptr;
            p += 6;
            if (is_high_surrogate(unit)) {
                if (end - p < 6 || p[0] != '\\' || p[1] != 'u' || !is_low_surrogate(hex4(p + 2, end))) return nullptr;
                p += 6;
            }
            return p;
        }
        default:
            return nullptr;
    }
}

// Escape by escape, from backslash to backslash: the plain form of the pass.
bool scan_portable(const char* p, const char* end) noexcept {
    while (p != end && (p = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p))))) {
        if ((p = skip_escape(p, end)) == nullptr) return false;
    }
    return true;
}

#if defined(METERLY_SIMD_X86)

// The byte classes of a 64-byte block that the block check needs, bit i for
// byte i.
struct BlockMasks {
    std::uint64_t backslash;   // '\'
    std::uint64_t one_letter;  // a byte that makes a one-letter escape: " \ / b f n r t
};

constexpr std::uint64_t kEvenBits = 0x5555555555555555;

// The pass over 64-byte blocks, with masks instead of a loop per escape. Message
// texts hold an escape every few dozen bytes, mostly \n and \", so a block
// usually holds several, and a branch per escape would cost more than the rest
// of the pass.
class BlockChecker {
public:
    explicit BlockChecker(const char* end) noexcept : end_(end) {}

    // Checks the block of text at `at` (64 bytes, or the rest of the text),
    // classified in `masks` (zero beyond the end of the text).
    bool check(const char* at, const BlockMasks& masks) noexcept {
        // Mostly every backslash stands alone and escapes the byte after it.
        std::uint64_t escapers = masks.backslash;
        if ((escapers & ((escapers << 1) | escaped_next_)) != 0) escapers = escapers_in_runs(escapers & ~escaped_next_);
        const std::uint64_t escaped = (escapers << 1) | escaped_next_;
        escaped_next_ = escapers >> 63;
        // An escaped byte that makes no one-letter escape must begin \uXXXX.
        for (std::uint64_t other = escaped & ~masks.one_letter; other != 0; other &= other - 1) {
            if (!check_unicode(at + std::countr_zero(other) - 1)) return false;
        }
        return true;
    }

    // 1 when the next block starts inside an escape (its first byte is escaped).
    std::uint64_t escaped_next() const noexcept { return escaped_next_; }

    // Whether the text did not end in the middle of an escape.
    bool finish() const noexcept { return escaped_next_ == 0; }

private:
    // The backslashes that escape the byte after them: in each run, the first,
    // the third, and so on. Adding a run's first bit to the run clears it, which
    // sets apart the runs that start on an even bit.
    static std::uint64_t escapers_in_runs(std::uint64_t backslashes) noexcept {
        const std::uint64_t starts = backslashes & ~(backslashes << 1);
        const std::uint64_t even_runs = backslashes & ~(backslashes + (starts & kEvenBits));
        const std::uint64_t odd_runs = backslashes & ~even_runs;
        return (even_runs & kEvenBits) | (odd_runs & ~kEvenBits);
    }

    // Whether the escape at `backslash` is \uXXXX, where a high surrogate must be
    // followed by an escaped low one and a low surrogate must be that one.
    bool check_unicode(const char* backslash) noexcept {
        if (end_ - backslash < 2 || backslash[1] != 'u') return false;
        const std::int32_t unit = hex4(backslash + 2, end_);
        if (unit < 0) return false;
        if (is_low_surrogate(unit)) return backslash == low_surrogate_;
        if (is_high_surrogate(unit)) {
            const char* const low = backslash + 6;
            if (end_ - low < 6 || low[0] != '\\' || low[1] != 'u' || !is_low_surrogate(hex4(low + 2, end_))) {
                return false;
            }
            low_surrogate_ = low;
        }
        return true;
    }

    const char* end_;
    std::uint64_t escaped_next_ = 0;       // 1 when the next block's first byte is escaped
    const char* low_surrogate_ = nullptr;  // the escape of the low surrogate after the last high one
};

template <class Classify>
[[gnu::always_inline]] inline bool check_block(BlockChecker& checker, const char* at, const char* bytes) noexcept {
    // A quarter of the blocks of message texts hold no backslash: unless such a
    // block starts inside an escape, its bytes need no class.
    const std::uint64_t backslash = Classify::backslashes(bytes);
    if ((backslash | checker.escaped_next()) == 0) return true;
    return checker.check(at, BlockMasks{backslash, Classify::one_letters(bytes)});
}

template <class Classify>
[[gnu::always_inline]] inline bool scan_blocks(const char* p, const char* end) noexcept {
    BlockChecker checker(end);
    for (; end - p >= 64; p += 64) {
        if (!check_block<Classify>(checker, p, p)) return false;
    }
    if (p < end) {
        char tail[64] = {};
        std::memcpy(tail, p, static_cast<std::size_t>(end - p));
        if (!check_block<Classify>(checker, p, tail)) return false;
    }
    return checker.finish();
}

struct Sse2 {
    static std::uint64_t backslashes(const char* p) noexcept { return equal_to_any(p, {'\\'}); }
    static std::uint64_t one_letters(const char* p) noexcept {
        return equal_to_any(p, {'"', '\\', '/', 'b', 'f', 'n', 'r', 't'});
    }

private:
    // The bytes equal to any of `chars`.
    static std::uint64_t equal_to_any(const char* p, std::initializer_list<char> chars) noexcept {
        std::uint64_t mask = 0;
        for (int i = 0; i < 4; ++i) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
            __m128i any = _mm_setzero_si128();
            for (const char c : chars) any = _mm_or_si128(any, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)));
            mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(any))) << (16 * i);
        }
        return mask;
    }
};

struct Avx2 {
    [[gnu::target("avx2")]] static std::uint64_t backslashes(const char* p) noexcept {
        const __m256i backslash = _mm256_set1_epi8('\\');
        return bits(_mm256_cmpeq_epi8(load(p), backslash)) |
               std::uint64_t{bits(_mm256_cmpeq_epi8(load(p + 32), backslash))} << 32;
    }

    [[gnu::target("avx2")]] static std::uint64_t one_letters(const char* p) noexcept {
        return one_letter_half(p) | std::uint64_t{one_letter_half(p + 32)} << 32;
    }

private:
    [[gnu::target("avx2")]] static __m256i load(const char* p) noexcept {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }

    [[gnu::target("avx2")]] static std::uint32_t bits(__m256i m) noexcept {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(m));
    }

    [[gnu::target("avx2")]] static std::uint32_t one_letter_half(const char* p) noexcept {
        // A byte makes a one-letter escape when the group of its high nibble is
        // among those its low nibble allows: groups 2x (" /), 5x (\), 6x (b f n),
        // 7x (r t).
        const __m256i groups_of_high = _mm256_setr_epi8(0, 0, 1, 0, 0, 2, 4, 8, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                                        0, 0, 1, 0, 0, 2, 4, 8, 0, 0, 0, 0, 0, 0, 0, 0);
        const __m256i groups_of_low = _mm256_setr_epi8(0, 0, 1 | 4 | 8, 0, 8, 0, 4, 0, 0, 0, 0, 0, 2, 0, 4, 1,  //
                                                       0, 0, 1 | 4 | 8, 0, 8, 0, 4, 0, 0, 0, 0, 0, 2, 0, 4, 1);
        const __m256i nibble = _mm256_set1_epi8(0x0F);
        const __m256i bytes = load(p);
        const __m256i high = _mm256_shuffle_epi8(groups_of_high, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble));
        const __m256i low = _mm256_shuffle_epi8(groups_of_low, _mm256_and_si256(bytes, nibble));
        return ~bits(_mm256_cmpeq_epi8(_mm256_and_si256(high, low), _mm256_setzero_si256()));
    }
};

bool scan_sse2(const char* p, const char* end) noexcept { return scan_blocks<Sse2>(p, end); }

[[gnu::target("avx2")]] bool scan_avx2(const char* p, const char* end) noexcept { return scan_blocks<Avx2>(p, end); }

#endif

using Scan = bool (*)(const char*, const char*) noexcept;

constexpr meterly_core::simd::Kernels<Scan> kScan{
    .portable = scan_portable, .sse2 = METERLY_SIMD_X86_ONLY(scan_sse2), .avx2 = METERLY_SIMD_X86_ONLY(scan_avx2)};

}  // namespace

namespace detail {

bool escapes_are_valid(std::string_view json, Isa isa) noexcept {
    return kScan.for_isa(isa)(json.data(), json.data() + json.size());
}

}  // namespace detail

bool escapes_are_valid(std::string_view json) noexcept { return kScan.best()(json.data(), json.data() + json.size()); }

}  // namespace meterly_adapter_common::jsonl

#include "json_string.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(METERLY_SIMD_X86)
#include <immintrin.h>
#endif

namespace vela {

namespace {

// The bytes a JSON string must escape: the quote, the backslash and the
// control characters below 0x20.
constexpr auto kMustEscape = [] {
    std::array<bool, 256> must{};
    for (int c = 0; c < 0x20; ++c) must[c] = true;
    must['"'] = true;
    must['\\'] = true;
    return must;
}();

std::size_t find_escape_from(const char* p, std::size_t size, std::size_t from) noexcept {
    for (std::size_t i = from; i < size; ++i) {
        if (kMustEscape[static_cast<unsigned char>(p[i])]) return i;
    }
    return size;
}

std::size_t find_escape_portable(const char* p, std::size_t size) noexcept { return find_escape_from(p, size, 0); }

#if defined(METERLY_SIMD_X86)

// Bit i set when byte i of the 16 at p must be escaped.
inline std::uint32_t escape_mask_sse2(const char* p) noexcept {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
    const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))));
}

// The bytes from i to the end, fewer than 16, of a text of at least 16:
// through one load of its last 16 bytes, the bits of those before i dropped
// (the texts of an event line cost a tenth less than with a byte loop).
inline std::size_t find_escape_in_tail_sse2(const char* p, std::size_t size, std::size_t i) noexcept {
    if (i == size) return size;
    const std::uint32_t mask = escape_mask_sse2(p + size - 16) >> (i - (size - 16));
    return mask != 0 ? i + std::countr_zero(mask) : size;
}

std::size_t find_escape_sse2(const char* p, std::size_t size) noexcept {
    std::size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        if (const std::uint32_t mask = escape_mask_sse2(p + i); mask != 0) return i + std::countr_zero(mask);
    }
    return size < 16 ? find_escape_from(p, size, i) : find_escape_in_tail_sse2(p, size, i);
}

[[gnu::target("avx2")]] std::size_t find_escape_avx2(const char* p, std::size_t size) noexcept {
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(bytes, _mm256_set1_epi8(0x1F)), bytes);
        const __m256i quote = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('"'));
        const __m256i backslash = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\\'));
        const auto mask = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_or_si256(control, _mm256_or_si256(quote, backslash))));
        if (mask != 0) return i + std::countr_zero(mask);
    }
    if (i + 16 <= size) {
        if (const std::uint32_t mask = escape_mask_sse2(p + i); mask != 0) return i + std::countr_zero(mask);
        i += 16;
    }
    return size < 16 ? find_escape_from(p, size, i) : find_escape_in_tail_sse2(p, size, i);
}

#endif

using FindEscape = std::size_t (*)(const char*, std::size_t) noexcept;

constexpr meterly_core::simd::Kernels<FindEscape> kFindEscape{.portable = find_escape_portable,
                                                              .sse2 = METERLY_SIMD_X86_ONLY(find_escape_sse2),
                                                              .avx2 = METERLY_SIMD_X86_ONLY(find_escape_avx2)};

}  // namespace

std::size_t find_json_escape(std::string_view text) noexcept {
    static const FindEscape find = kFindEscape.best();
    return find(text.data(), text.size());
}

namespace detail {

std::size_t find_json_escape(std::string_view text, Isa isa) noexcept {
    return kFindEscape.for_isa(isa)(text.data(), text.size());
}

}  // namespace detail

namespace {

// Writes the escape of a byte that must be escaped (at most six bytes);
// returns the end of what it wrote.
char* write_escape(char* out, unsigned char byte) noexcept {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto two = [&](char second) {
        out[0] = '\\';
        out[1] = second;
        return out + 2;
    };
    switch (byte) {
        case '"':
            return two('"');
        case '\\':
            return two('\\');
        case 0x08:
            return two('b');
        case 0x09:
            return two('t');
        case 0x0A:
            return two('n');
        case 0x0C:
            return two('f');
        case 0x0D:
            return two('r');
        default:
            std::memcpy(out, "\\u00", 4);
            out[4] = kHex[byte >> 4];
            out[5] = kHex[byte & 0x0f];
            return out + 6;
    }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    // The runs between bytes that need escaping are copied whole.
    while (true) {
        const std::size_t run = find_json_escape(text);
        if (run != 0) out.append(text.data(), run);
        if (run == text.size()) break;
        char escape[6];
        out.append(escape, write_escape(escape, static_cast<unsigned char>(text[run])));
        text.remove_prefix(run + 1);
    }
    out.push_back('"');
}

char* write_json_string(char* out, std::string_view text) noexcept {
    *out++ = '"';
    while (true) {
        const std::size_t run = find_json_escape(text);
        if (run != 0) std::memcpy(out, text.data(), run);
        out += run;
        if (run == text.size()) break;
        out = write_escape(out, static_cast<unsigned char>(text[run]));
        text.remove_prefix(run + 1);
    }
    *out++ = '"';
    return out;
}

}  // namespace vela

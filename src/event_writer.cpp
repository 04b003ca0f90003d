#include "event_writer.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELA_WRITER_X86 1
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

std::size_t find_escape_portable(const char* p, std::size_t size, std::size_t from) noexcept {
    for (std::size_t i = from; i < size; ++i) {
        if (kMustEscape[static_cast<unsigned char>(p[i])]) return i;
    }
    return size;
}

#if defined(VELA_WRITER_X86)

// Bit i set when byte i of the 16 at p must be escaped.
inline std::uint32_t escape_mask_sse2(const char* p) noexcept {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
    const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))));
}

std::size_t find_escape_sse2(const char* p, std::size_t size) noexcept {
    std::size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        if (const std::uint32_t mask = escape_mask_sse2(p + i); mask != 0) return i + std::countr_zero(mask);
    }
    return find_escape_portable(p, size, i);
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
    return find_escape_portable(p, size, i);
}

#endif

using FindEscape = std::size_t (*)(const char*, std::size_t) noexcept;

FindEscape best_find_escape() noexcept {
#if defined(VELA_WRITER_X86)
    if (__builtin_cpu_supports("avx2")) return find_escape_avx2;
    return find_escape_sse2;
#else
    return [](const char* p, std::size_t size) noexcept { return find_escape_portable(p, size, 0); };
#endif
}

void append_uint(std::string& out, std::uint64_t value) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    out.append(buf, end);
}

void append_int(std::string& out, std::int64_t value) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    out.append(buf, end);
}

std::string_view status_text(SourceStatus status) {
    switch (status) {
        case SourceStatus::ok:
            return "ok";
        case SourceStatus::partial:
            return "partial";
        case SourceStatus::empty:
            return "empty";
        case SourceStatus::error:
            return "error";
    }
    return "error";
}

}  // namespace

std::size_t find_json_escape(std::string_view text) noexcept {
    static const FindEscape find = best_find_escape();
    return find(text.data(), text.size());
}

namespace detail {

bool escape_find_available(EscapeFind find) noexcept {
    switch (find) {
        case EscapeFind::portable:
            return true;
#if defined(VELA_WRITER_X86)
        case EscapeFind::sse2:
            return true;
        case EscapeFind::avx2:
            return __builtin_cpu_supports("avx2");
#else
        case EscapeFind::sse2:
        case EscapeFind::avx2:
            return false;
#endif
    }
    return false;
}

std::size_t find_json_escape(std::string_view text, EscapeFind find) noexcept {
    switch (find) {
        case EscapeFind::portable:
            break;
#if defined(VELA_WRITER_X86)
        case EscapeFind::sse2:
            return find_escape_sse2(text.data(), text.size());
        case EscapeFind::avx2:
            return find_escape_avx2(text.data(), text.size());
#else
        case EscapeFind::sse2:
        case EscapeFind::avx2:
            break;
#endif
    }
    return find_escape_portable(text.data(), text.size(), 0);
}

}  // namespace detail

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    // The runs between bytes that need escaping are copied whole.
    while (true) {
        const std::size_t run = find_json_escape(text);
        if (run != 0) out.append(text.data(), run);
        if (run == text.size()) break;
        const auto byte = static_cast<unsigned char>(text[run]);
        text.remove_prefix(run + 1);
        switch (byte) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case 0x08:
                out += "\\b";
                break;
            case 0x09:
                out += "\\t";
                break;
            case 0x0A:
                out += "\\n";
                break;
            case 0x0C:
                out += "\\f";
                break;
            case 0x0D:
                out += "\\r";
                break;
            default:
                out += "\\u00";
                out.push_back(kHex[byte >> 4]);
                out.push_back(kHex[byte & 0x0f]);
        }
    }
    out.push_back('"');
}

EventTime::EventTime(meterly_core::date_utils::TimestampMs ms) noexcept {
    const meterly_core::date_utils::UtcParts parts = meterly_core::date_utils::utc_parts(ms);
    const meterly_core::date_utils::CivilDate& date = parts.date;

    char* out = text_;
    const auto put = [&](char c) { *out++ = c; };
    const auto two = [&](unsigned value) {
        put(static_cast<char>('0' + value / 10));
        put(static_cast<char>('0' + value % 10));
    };
    const auto four = [&](std::int64_t year) {
        put(static_cast<char>('0' + year / 1000 % 10));
        put(static_cast<char>('0' + year / 100 % 10));
        two(static_cast<unsigned>(year % 100));
    };
    if (date.year < 0) {
        put('-');
        put('0');
        put('0');
        four(-static_cast<std::int64_t>(date.year));
    } else {
        // Years up to 9999: the run skips entries outside that range.
        four(date.year);
    }
    put('-');
    two(date.month);
    put('-');
    two(date.day);
    put('T');
    two(parts.hour);
    put(':');
    two(parts.minute);
    put(':');
    two(parts.second);
    if (const std::uint32_t millis = parts.millisecond; millis != 0) {
        const char digits[3] = {static_cast<char>('0' + millis / 100), static_cast<char>('0' + millis / 10 % 10),
                                static_cast<char>('0' + millis % 10)};
        std::size_t len = 3;
        while (digits[len - 1] == '0') --len;
        put('.');
        for (std::size_t i = 0; i < len; ++i) put(digits[i]);
    }
    put('Z');
    size_ = static_cast<std::size_t>(out - text_);
}

std::string format_event_time(meterly_core::date_utils::TimestampMs ms) { return std::string(EventTime(ms).view()); }

void serialize_event(const EventObject& e, std::string& out) {
    EventFields fields;
    fields.at = e.at;
    fields.cache_read = e.cache_read;
    fields.cache_write = e.cache_write;
    fields.id = e.id;
    fields.input = e.input;
    if (e.model) fields.model = *e.model;
    fields.output = e.output;
    if (e.pricing) fields.pricing = EventFields::Pricing{e.pricing->cost_micros, e.pricing->version};
    fields.reasoning = e.reasoning;
    fields.session = e.session;
    fields.snapshot = e.snapshot;
    fields.tool = e.tool;
    serialize_event(fields, out);
}

void serialize_event(const EventFields& e, std::string& out) {
    out += "{\"at\":";
    append_json_string(out, e.at);
    out += ",\"cacheRead\":";
    append_uint(out, e.cache_read);
    out += ",\"cacheWrite\":";
    append_uint(out, e.cache_write);
    out += ",\"id\":";
    append_json_string(out, e.id);
    out += ",\"input\":";
    append_uint(out, e.input);
    out += ",\"model\":";
    if (e.model) {
        append_json_string(out, *e.model);
    } else {
        out += "null";
    }
    out += ",\"output\":";
    append_uint(out, e.output);
    out += ",\"pricing\":";
    if (e.pricing) {
        out += "{\"cacheReadPerMillionMicros\":null,\"cacheWritePerMillionMicros\":null,\"costMicros\":";
        append_int(out, e.pricing->cost_micros);
        out +=
            ",\"currency\":\"USD\",\"inputPerMillionMicros\":null,\"outputPerMillionMicros\":null,"
            "\"source\":\"reported_estimate\",\"version\":";
        append_json_string(out, e.pricing->version);
        out.push_back('}');
    } else {
        out += "null";
    }
    out += ",\"reasoning\":";
    append_uint(out, e.reasoning);
    out += ",\"session\":";
    append_json_string(out, e.session);
    if (e.snapshot) out += ",\"snapshot\":true";
    out += ",\"tool\":";
    append_json_string(out, e.tool);
    out += ",\"type\":\"event\"}";
}

void serialize_closing(const std::vector<StatusObject>& statuses, bool truncated, std::string& out) {
    out += "{\"sources\":[";
    bool first = true;
    for (const StatusObject& s : statuses) {
        if (!first) out.push_back(',');
        first = false;
        out += "{\"events\":";
        append_int(out, s.events);
        out += ",\"skipped\":";
        append_int(out, s.skipped);
        out += ",\"status\":";
        append_json_string(out, status_text(s.status));
        out += ",\"tool\":";
        append_json_string(out, s.tool);
        out.push_back('}');
    }
    out += "],\"truncated\":";
    out += truncated ? "true" : "false";
    out += ",\"type\":\"status\"}";
}

WriteResult write_event_line(OutputBuffer& out, std::string_view serialized) {
    if (auto written = out.write(serialized); !written) return written;
    return out.write("\n");
}

WriteResult write_closing(OutputBuffer& out, const std::vector<StatusObject>& statuses, bool truncated) {
    std::string line;
    serialize_closing(statuses, truncated, line);
    line.push_back('\n');
    if (auto written = out.write(line); !written) return written;
    return out.flush();
}

}  // namespace vela

// Name rules shared by catalog building and lookup: spellings, built-in
// aliases, normalized models.dev ids, date suffixes and key matching.

#include <algorithm>
#include <array>
#include <cstdint>

#include "meterly_core/detail/pricing_names.hpp"

namespace meterly_core::pricing {

namespace {

bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) noexcept { return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Turns '.' and '@' into '-' and keeps every other byte, so "gpt-5.6", "gpt-5@6" and "gpt-5-6"
// spell alike.
char spelled(char c) noexcept { return (c == '.' || c == '@') ? '-' : c; }

// Code points from first to last, taken every stride-th from first, lower by adding delta; the
// lookup needs the table sorted by first and no zero stride.
struct LowercaseRun {
    std::uint32_t first;
    std::uint32_t last;
    std::uint32_t stride;
    std::int32_t delta;
};

constexpr LowercaseRun kLowercaseRuns[] = {
#include "pricing_lowercase_table.inc"
};

// upper_bound and one step back find the last run starting at or below cp. cp comes back unchanged
// before the first run, past that run's last, or off its stride. For first 10, last 20, stride 2
// and delta 1, 14 gives 15 and 15 stays 15.
std::uint32_t lowercase_code_point(std::uint32_t cp) noexcept {
    const auto* end = std::end(kLowercaseRuns);
    const auto* it = std::upper_bound(std::begin(kLowercaseRuns), end, cp,
                                      [](std::uint32_t v, const LowercaseRun& run) { return v < run.first; });
    if (it == std::begin(kLowercaseRuns)) return cp;
    --it;
    if (cp > it->last || (cp - it->first) % it->stride != 0) return cp;
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(cp) + it->delta);
}

// Writes one to four bytes, chosen by the range of cp; U+00E9 gives 0xC3 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes one UTF-8 character at text[i]; a malformed byte stands for itself.
std::uint32_t decode_utf8(std::string_view text, std::size_t& i) noexcept {
    const auto b0 = static_cast<unsigned char>(text[i]);
    // The length comes from the lead byte alone. A lead below 0xC2 or above 0xF4, or a sequence
    // running past the end, gives the 0xFFFFFFFF sentinel and consumes one byte.
    std::size_t length = b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    if (b0 < 0xC2 || b0 > 0xF4 || i + length > text.size()) {
        ++i;
        return 0xFFFFFFFF;
    }
    // 0x7F >> length keeps the lead's payload bits, 0x1F, 0x0F or 0x07; C3 A9 builds 0x03, then
    // 0xE9.
    std::uint32_t cp = b0 & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFFFFFF;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += length;
    return cp;
}

// Full Unicode lower case, as far as one-to-one mappings go, plus U+0130.
std::string unicode_lowercase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
            ++i;
            continue;
        }
        const std::size_t start = i;
        const std::uint32_t cp = decode_utf8(text, i);
        if (cp == 0xFFFFFFFF) {
            out.push_back(text[start]);
        } else if (cp == 0x0130) {
            out += "i\xCC\x87";  // i + combining dot above
        } else {
            append_utf8(out, lowercase_code_point(cp));
        }
    }
    return out;
}

// One occurrence of a key inside a name, judged at its edges.
bool occurrence_accepted(std::string_view h, std::string_view needle, std::size_t s, std::size_t e) noexcept {
    // s and e bound one match in h. An ASCII letter or digit at either edge rejects it. A key
    // ending in a digit is also rejected when '.' or '-' plus digits follow, unless exactly eight
    // digits follow and end there. So "gpt-4" is refused in "gpt-4o" and "gpt-4-0613" but kept in
    // "gpt-4-turbo" and "gpt-4-12345678".
    if (s > 0 && is_ascii_alnum(h[s - 1])) return false;
    if (e == h.size()) return true;
    const char c = h[e];
    if (is_ascii_alnum(c)) return false;
    if (needle.empty() || !is_ascii_digit(needle.back())) return true;
    if (e + 1 == h.size() || (c != '.' && c != '-')) return true;
    std::size_t digits = 0;
    while (e + 1 + digits < h.size() && is_ascii_digit(h[e + 1 + digits])) ++digits;
    if (digits == 0) return true;
    if (digits == 8) {
        const std::size_t after = e + 1 + 8;
        return !(after < h.size() && is_ascii_alnum(h[after]));
    }
    return false;
}

}  // namespace

std::string spelling(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = spelled(c);
    return out;
}

// Requires equal lengths, then compares byte for byte after spelling and stays case-sensitive:
// "a.b" equals "a@b" but not "A-b".
bool same_spelling(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (spelled(a[i]) != spelled(b[i])) return false;
    }
    return true;
}

// Matches exact names only, with no spelling or case folding, so "gpt-5-6" has no target; the
// returned views point at string literals.
std::optional<std::string_view> builtin_alias_target(std::string_view name) noexcept {
    if (name == "gpt-5.6") return "gpt-5.6-sol";
    if (name == "gpt-5.3-spark") return "gpt-5.3-codex-spark";
    if (name == "gpt-reserve") return "gpt-5.6-luna";
    return std::nullopt;
}

std::string normalized_models_dev_model_id(std::string_view name) {
    // Nearly every id is ASCII: lower-cased and spelled in one pass over a copy,
    // which leaves an id without ".", "@" or capitals as it is.
    std::string out(name);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            // The first non-ASCII byte drops the in-place work, and Unicode lowering restarts from
            // the original name.
            const bool needs = std::any_of(name.begin(), name.end(),
                                           [](char b) { return b == '.' || b == '@' || (b >= 'A' && b <= 'Z'); });
            if (!needs) return std::string(name);
            out = unicode_lowercase(name);
            for (char& d : out) d = spelled(d);
            return out;
        }
        c = spelled(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

// Strips a trailing "-YYYY-MM-DD" or "-YYYYMMDD", checked as digits only; the length minimums keep
// at least one byte before the dash. "o1-9999-99-99" gives "o1" and "x-99999999" gives "x", and
// the result views name's storage.
std::string_view model_without_date_suffix(std::string_view name) noexcept {
    const auto digits = [&](std::size_t from, std::size_t count) {
        for (std::size_t i = from; i < from + count; ++i) {
            if (!is_ascii_digit(name[i])) return false;
        }
        return true;
    };
    const std::size_t n = name.size();
    if (n >= 12) {
        const std::size_t s = n - 11;  // "-YYYY-MM-DD"
        if (name[s] == '-' && digits(s + 1, 4) && name[s + 5] == '-' && digits(s + 6, 2) && name[s + 8] == '-' &&
            digits(s + 9, 2)) {
            return name.substr(0, s);
        }
    }
    if (n >= 10) {
        const std::size_t s = n - 9;  // "-YYYYMMDD"
        if (name[s] == '-' && digits(s + 1, 8)) return name.substr(0, s);
    }
    return name;
}

// For an empty needle, each boundary outside a UTF-8 sequence is tried: "" and "a--b" match, but
// "a-b" does not. Otherwise each occurrence is judged in turn, and the search resumes at the end
// of a rejected one.
bool contains_pricing_key(std::string_view haystack, std::string_view needle) noexcept {
    if (needle.empty()) {
        // Every character boundary is an occurrence of the empty text.
        for (std::size_t s = 0; s <= haystack.size(); ++s) {
            if (s < haystack.size() && (static_cast<unsigned char>(haystack[s]) & 0xC0) == 0x80) continue;
            if (occurrence_accepted(haystack, needle, s, s)) return true;
        }
        return false;
    }
    std::size_t from = 0;
    while (from <= haystack.size()) {
        const std::size_t s = haystack.find(needle, from);
        if (s == std::string_view::npos) return false;
        const std::size_t e = s + needle.size();
        if (occurrence_accepted(haystack, needle, s, e)) return true;
        from = e;
    }
    return false;
}

bool pricing_key_matches(std::string_view key, std::string_view name, std::string_view alt) noexcept {
    // Both directions are tried, so key "gpt-5.1" matches name "gpt-5.1-codex", and key
    // "gpt-5.1-codex" matches name "gpt-5.1".
    if (contains_pricing_key(name, key) || contains_pricing_key(key, name)) return true;
    // The spelling of the key, without allocating when it is the key itself.
    const bool key_spelled_alike = key.find_first_of(".@") == std::string_view::npos;
    if (key_spelled_alike && alt == name) return false;  // the same two tests again
    // Spelled keys of up to 256 bytes go into the stack buffer and longer ones into heap;
    // spelled_key views whichever holds them.
    std::array<char, 256> buffer;
    std::string heap;
    std::string_view spelled_key = key;
    if (!key_spelled_alike) {
        if (key.size() <= buffer.size()) {
            std::transform(key.begin(), key.end(), buffer.begin(), spelled);
            spelled_key = std::string_view(buffer.data(), key.size());
        } else {
            heap = spelling(key);
            spelled_key = heap;
        }
    }
    return contains_pricing_key(alt, spelled_key) || contains_pricing_key(spelled_key, alt);
}

// Sets bit (byte & 63) for each spelled byte, so bytes 64 apart share a bit, as 'a' (97) and '!'
// (33) do at bit 33. A clear bit proves a byte absent; a set bit proves nothing.
std::uint64_t spelled_byte_set(std::string_view name) noexcept {
    std::uint64_t set = 0;
    for (const char c : name) set |= std::uint64_t{1} << (static_cast<unsigned char>(spelled(c)) & 63);
    return set;
}

// Ignores spelling but stays case-sensitive and matches the whole name: "deepseek-v4.pro" yields
// "deepseek-v4-pro", while "DeepSeek-v4-pro" yields nothing.
std::optional<std::string_view> deepseek_v4_model_identity(std::string_view name) noexcept {
    if (same_spelling(name, "deepseek-v4-flash")) return "deepseek-v4-flash";
    if (same_spelling(name, "deepseek-v4-pro")) return "deepseek-v4-pro";
    return std::nullopt;
}

}  // namespace meterly_core::pricing

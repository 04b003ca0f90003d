#include "meterly_adapter_common/utf8_lossy.hpp"

#include <cstddef>
#include <cstdint>

#include "meterly_core/utils.hpp"

namespace meterly_adapter_common {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The number of continuation bytes a lead byte announces and the range its first
// continuation byte must lie in; need 0 marks a byte that cannot start a sequence.
struct Lead {
    int need;
    std::uint8_t lo;
    std::uint8_t hi;
};

constexpr Lead lead_of(std::uint8_t b) noexcept {
    if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF};
    if (b == 0xE0) return {2, 0xA0, 0xBF};
    if (b == 0xED) return {2, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {2, 0x80, 0xBF};
    if (b == 0xF0) return {3, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {3, 0x80, 0xBF};
    if (b == 0xF4) return {3, 0x80, 0x8F};
    return {0, 0, 0};
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    append_utf8_lossy(out, bytes);
    return out;
}

void append_utf8_lossy(std::string& out, std::string_view bytes) {
    // Text is nearly always well formed: one vectorised check, then one copy.
    if (meterly_core::utils::is_valid_utf8(bytes)) {
        out.append(bytes);
        return;
    }
    out.reserve(out.size() + bytes.size());
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Copy a run of well-formed text at once.
        std::size_t start = i;
        while (i < n) {
            if (p[i] < 0x80) {
                ++i;
                continue;
            }
            const Lead lead = lead_of(p[i]);
            if (lead.need == 0 || i + static_cast<std::size_t>(lead.need) >= n) break;
            std::size_t j = i + 1;
            bool ok = p[j] >= lead.lo && p[j] <= lead.hi;
            for (int k = 1; ok && k < lead.need; ++k) ok = p[j + k] >= 0x80 && p[j + k] <= 0xBF;
            if (!ok) break;
            i = j + static_cast<std::size_t>(lead.need);
        }
        out.append(bytes.substr(start, i - start));
        if (i == n) break;

        // An ill-formed sequence: consume its maximal subpart, emit one U+FFFD.
        const Lead lead = lead_of(p[i]);
        std::size_t j = i + 1;
        std::uint8_t lo = lead.lo;
        std::uint8_t hi = lead.hi;
        for (int k = 0; k < lead.need && j < n && p[j] >= lo && p[j] <= hi; ++k, ++j) {
            lo = 0x80;
            hi = 0xBF;
        }
        out.append(kReplacement);
        i = j;
    }
}

}  // namespace meterly_adapter_common

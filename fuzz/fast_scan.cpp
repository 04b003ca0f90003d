// The candidate-line search of meterly-core (line_scan.hpp): find_bytes,
// count_line_feeds, find_line_with and find_line_with_any (the needle and its
// reverse), in every implementation this machine runs, against a plain search
// and count over the same bytes.
//
// Input: one byte giving the needle's length (1-8), the needle, the haystack.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "meterly_core/line_scan.hpp"

namespace {

namespace line_scan = meterly_core::line_scan;
using meterly_core::simd::Isa;

constexpr std::size_t npos = std::string_view::npos;

std::size_t feeds(std::string_view bytes) {
    return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

// The line found for the first match, which is at `match` (npos: none).
void check_line(std::string_view haystack, std::size_t match, const line_scan::LineMatch& line) {
    if (line.match != match) std::abort();
    if (match == npos) {
        if (line.line_feeds != feeds(haystack)) std::abort();
        return;
    }
    const std::size_t before = haystack.rfind('\n', match);
    const std::size_t start = before == npos ? 0 : before + 1;
    if (line.line_start != start || line.line_feeds != feeds(haystack.substr(0, start))) std::abort();
}

void check(std::string_view haystack, std::string_view needle) {
    const std::size_t match = haystack.find(needle);
    const std::string needles[] = {std::string(needle), std::string(needle.rbegin(), needle.rend())};
    const std::size_t any_match = std::min(match, haystack.find(needles[1]));
    for (const Isa scan : {Isa::portable, Isa::avx2}) {
        if (!meterly_core::simd::available(scan)) continue;
        if (line_scan::detail::find_bytes(haystack, needle, scan) != match) std::abort();
        if (line_scan::detail::count_line_feeds(haystack, scan) != feeds(haystack)) std::abort();
        if (needle.empty() || needle.find('\n') != npos) continue;
        check_line(haystack, match, line_scan::detail::find_line_with(haystack, needle, scan));
        check_line(haystack, any_match, line_scan::detail::find_line_with_any(haystack, needles, scan));
    }
    if (line_scan::find_bytes(haystack, needle) != match) std::abort();
    if (line_scan::contains_bytes(haystack, needle) != (match != npos)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t length = std::min<std::size_t>(data[0] % 8 + 1, input.size());
    const std::string_view needle = input.substr(0, length);
    const std::string_view haystack = input.substr(length);
    check(haystack, needle);
    check(haystack, needle.substr(0, 1));
    check(haystack, {});
    // Every block alignment of the wide scans.
    if (haystack.size() > 1) check(haystack.substr(1), needle);
    return 0;
}

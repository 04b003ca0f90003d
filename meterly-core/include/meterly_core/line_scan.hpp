#pragma once
// Line splitting, byte-string search and cheap line rejection for JSON-lines
// logs.

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_core/simd_dispatch.hpp"

namespace meterly_core::line_scan {

// Iterates the lines of a borrowed buffer without copying. A buffer ending in a
// newline yields no empty last line; a carriage return before a newline stays.
class ByteLines {
public:
    explicit ByteLines(std::string_view bytes) noexcept : rest_(bytes) {}

    // The next line, or nothing when the buffer is used up.
    std::optional<std::string_view> next() noexcept;

    // The unconsumed rest of the buffer.
    std::string_view rest() const noexcept { return rest_; }

    // Range-for support.
    class iterator {
    public:
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(ByteLines* owner) : owner_(owner) { ++*this; }
        std::string_view operator*() const noexcept { return line_; }
        iterator& operator++() noexcept;
        void operator++(int) noexcept { ++*this; }
        bool operator==(std::default_sentinel_t) const noexcept { return owner_ == nullptr; }

    private:
        ByteLines* owner_ = nullptr;
        std::string_view line_;
    };
    iterator begin() noexcept { return iterator(this); }
    std::default_sentinel_t end() const noexcept { return {}; }

private:
    std::string_view rest_;
};

// A byte-substring test run before a line is parsed.
class LinePrefilter {
public:
    enum class Mode { all, any };

    static LinePrefilter all(std::initializer_list<std::string_view> patterns);
    static LinePrefilter any(std::initializer_list<std::string_view> patterns);
    static LinePrefilter all(const std::vector<std::string>& patterns);
    static LinePrefilter any(const std::vector<std::string>& patterns);

    bool matches(std::string_view line) const noexcept;
    Mode mode() const noexcept { return mode_; }
    std::span<const std::string> patterns() const noexcept { return patterns_; }

private:
    LinePrefilter(Mode mode, std::vector<std::string> patterns);
    Mode mode_;
    std::vector<std::string> patterns_;
};

// True when needle occurs in haystack as bytes (an empty needle always does).
bool contains_bytes(std::string_view haystack, std::string_view needle) noexcept;

// The offset of the first occurrence of needle in haystack (0 for an empty
// needle), or npos. Meant for whole buffers: with AVX2 it filters 64 positions
// at a time on the needle's first two bytes and compares only where both match.
std::size_t find_bytes(std::string_view haystack, std::string_view needle) noexcept;

// The offset of the first place in haystack where any of the needles occurs,
// or npos (0 when a needle is empty; npos when there are none). One pass over
// the haystack whatever the number of needles: with AVX2 it filters on the
// needles' first two bytes, all at once.
std::size_t find_any_bytes(std::string_view haystack, std::span<const std::string> needles) noexcept;

// The number of line feeds in bytes.
std::size_t count_line_feeds(std::string_view bytes) noexcept;

// The first occurrence of a needle in text together with the line it lies in,
// found in one pass that also counts line feeds: `line_start` is the offset of
// that line, and `line_feeds` the number of line feeds before it. Without a
// match, `match` is npos and `line_feeds` counts every line feed of the text.
// The needle must not be empty nor hold a line feed.
struct LineMatch {
    std::size_t match;
    std::size_t line_start;
    std::size_t line_feeds;
};
LineMatch find_line_with(std::string_view text, std::string_view needle) noexcept;

// find_line_with for the first place where any of the needles occurs, still in
// one pass whatever their number. No needle may be empty nor hold a line feed.
LineMatch find_line_with_any(std::string_view text, std::span<const std::string> needles) noexcept;

namespace detail {

// find_bytes, find_any_bytes, count_line_feeds, find_line_with and find_line_with_any through the
// kernel for the given instruction set, which must be available: for comparing
// the kernels in tests. Only portable and AVX2 kernels exist; SSE2 runs the
// portable one.
using simd::Isa;
std::size_t find_bytes(std::string_view haystack, std::string_view needle, Isa isa) noexcept;
std::size_t find_any_bytes(std::string_view haystack, std::span<const std::string> needles, Isa isa) noexcept;
std::size_t count_line_feeds(std::string_view bytes, Isa isa) noexcept;
LineMatch find_line_with(std::string_view text, std::string_view needle, Isa isa) noexcept;
LineMatch find_line_with_any(std::string_view text, std::span<const std::string> needles, Isa isa) noexcept;

}  // namespace detail

}  // namespace meterly_core::line_scan

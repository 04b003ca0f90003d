/*
 * Splits a byte buffer into lines at each line feed and tests lines for fixed substrings with
 * memmem, matching either all of a list or any of it. ByteLines hands out views into the caller's
 * buffer, so the buffer must outlive them.
 */
#include "meterly_core/fast.hpp"

#include <cstring>

namespace meterly_core::fast {

// A carriage return stays in the line. A final line feed ends the last line without adding an
// empty one, while "a\n\nb" gives "a", "" and "b".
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
    // A null owner marks the end iterator, and incrementing it does nothing.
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
    // An empty needle matches any line, including an empty one.
    if (needle.empty()) return true;
    if (needle.size() > haystack.size()) return false;
    return ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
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

// With no patterns, all mode matches every line and any mode matches none.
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

}  // namespace meterly_core::fast

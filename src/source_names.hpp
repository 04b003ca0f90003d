#pragma once
// The sixteen sources, by name, in their default order: the one list the command
// line, the driver and the source table go by.

#include <array>
#include <cstddef>
#include <string_view>

namespace vela {

inline constexpr std::array<std::string_view, 16> kSourceNames = {
    "opencode", "amp",  "droid", "codebuff", "hermes", "pi",          "goose", "openclaw",
    "kilo",     "kimi", "qwen",  "copilot",  "gemini", "antigravity", "grok",  "zcode",
};

// The place of a source in kSourceNames, at compile time: a name that is not a
// source does not compile.
consteval std::size_t source_index(std::string_view name) {
    for (std::size_t i = 0; i < kSourceNames.size(); ++i) {
        if (kSourceNames[i] == name) return i;
    }
    throw "not a source name";
}

// True for the name of one of the sixteen sources.
constexpr bool is_source_name(std::string_view name) {
    for (const std::string_view source : kSourceNames) {
        if (source == name) return true;
    }
    return false;
}

}  // namespace vela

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

// The place of a source in kSourceNames; a name that is not a source does not
// compile where a constant is needed, and is kSourceNames.size() otherwise.
constexpr std::size_t source_index(std::string_view name) {
    for (std::size_t i = 0; i < kSourceNames.size(); ++i) {
        if (kSourceNames[i] == name) return i;
    }
    return kSourceNames.size();
}

}  // namespace vela

#pragma once
// The colour of each of the reader's sources in the report's charts.

#include <array>
#include <string_view>
#include <utility>

namespace vela_report {

// The reader's source names in order (those read only when named last), each
// with its own colour.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kToolColours{{
    {"opencode", "#4e79a7"},
    {"amp", "#f28e2b"},
    {"droid", "#e15759"},
    {"codebuff", "#76b7b2"},
    {"hermes", "#59a14f"},
    {"pi", "#edc948"},
    {"goose", "#b07aa1"},
    {"openclaw", "#ff9da7"},
    {"kilo", "#9c755f"},
    {"kimi", "#bab0ac"},
    {"qwen", "#1a2f80"},
    {"copilot", "#bcbd22"},
    {"gemini", "#c51b7d"},
    {"antigravity", "#9467bd"},
    {"grok", "#000000"},
    {"zcode", "#17becf"},
    {"claude", "#d97757"},
    {"codex", "#10a37f"},
}};

}  // namespace vela_report

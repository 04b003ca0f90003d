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

inline constexpr std::string_view kOtherToolColour = "#7f7f7f";

// A tool's place in the reader's order; tools the report does not know come after all of them.
inline std::size_t tool_rank(std::string_view tool) {
    for (std::size_t i = 0; i < kToolColours.size(); ++i) {
        if (kToolColours[i].first == tool) return i;
    }
    return kToolColours.size();
}

inline std::string_view tool_colour(std::string_view tool) {
    const std::size_t rank = tool_rank(tool);
    return rank < kToolColours.size() ? kToolColours[rank].second : kOtherToolColour;
}

}  // namespace vela_report

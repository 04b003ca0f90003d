#pragma once
// The colours the report's text takes on a terminal: SGR sequences, each ended
// by kReset.

#include <string_view>

namespace vela_report {

inline constexpr std::string_view kBold = "\x1b[1m";
inline constexpr std::string_view kYellow = "\x1b[33m";
inline constexpr std::string_view kRed = "\x1b[31m";
inline constexpr std::string_view kReset = "\x1b[0m";

}  // namespace vela_report

#pragma once
// vela_usage_report [daily|monthly|models|tools|sessions] [--source LIST]
//                   [--since YYYY-MM-DD] [--until YYYY-MM-DD] [--utc] [--json] [--svg FILE]

#include <expected>
#include <optional>
#include <span>
#include <string>

#include "aggregate.hpp"

namespace vela_report {

struct CommandLine {
    ReportOptions report;
    std::optional<std::string> sources;  // as given, for the reader
    bool json = false;
    std::optional<std::string> svg_path;
    bool help = false;
};

// The arguments after the program name; the error is one line.
std::expected<CommandLine, std::string> parse_command_line(std::span<const char* const> args);

extern const char* const kUsage;

}  // namespace vela_report

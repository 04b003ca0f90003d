#pragma once
// vela_usage_report [daily|weekly|monthly|models|tools|sessions|machines] [--source LIST]
//                   [--since YYYY-MM-DD] [--until YYYY-MM-DD] [--utc] [--json] [--svg FILE]
//                   [--machine NAME] [--ledger PATH | --no-ledger]
// vela_usage_report html [--out FILE] [the views' filters and ledger options]
// vela_usage_report import [--machine NAME] [--ledger PATH] [FILE...]
// vela_usage_report watch [--interval SECONDS] [--source LIST] [--utc] [--machine NAME]
//                   [--ledger PATH | --no-ledger]

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "aggregate.hpp"

namespace vela_report {

struct CommandLine {
    ReportOptions report;
    std::optional<std::string> sources;  // as given, for the reader
    bool json = false;
    std::optional<std::string> svg_path;
    bool help = false;
    // html: the page, to `out` ("-": standard output).
    bool html = false;
    std::string out = "vela-usage.html";
    // import: record reader output from files (standard input when none) under
    // `machine` (else this host's name); views: `machine` is report.machine.
    bool import = false;
    std::vector<std::string> files;
    std::optional<std::string> machine;
    std::optional<std::string> ledger;  // --ledger, as given
    bool no_ledger = false;
    // watch: a screen that follows the usage, refreshed every interval.
    bool watch = false;
    int interval_seconds = 10;
};

// The arguments after the program name; the error is one line.
std::expected<CommandLine, std::string> parse_command_line(std::span<const char* const> args);

extern const char* const kUsage;

}  // namespace vela_report

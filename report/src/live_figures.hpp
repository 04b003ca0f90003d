#pragma once
// What the watch screen shows, summed by the same aggregate as every other
// view: today by tool, the last hour and the last five hours, and today's
// costliest sessions, each under the filters given (tools, machine, zone).

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "aggregate.hpp"

namespace vela_report {

struct LiveFigures {
    std::int64_t now_ms = 0;
    DayKey today = 0;           // the local (or UTC) day of now_ms
    Report today_by_tool;       // the tools view of today, with the run's sources
    Totals last_hour;           // events at or after now - 1 h
    Totals last_five_hours;     // events at or after now - 5 h
    std::vector<Row> sessions;  // today's costliest sessions (today's events only), at most five
};

inline constexpr std::size_t kLiveSessions = 5;

std::expected<LiveFigures, std::string> build_live_figures(Ledger& ledger, const ClosingLine& run,
                                                           const ReportOptions& filters, std::int64_t now_ms);

}  // namespace vela_report

#pragma once
// Everything the page shows, over the same ledger and the same filters as the
// views: headline figures, the cost per day of the last 90 days and per month
// of all history, the tools, models and machines, and the costliest sessions.
// Two groupings of the events, summed in one pass where the store can: by
// day, tool, model and machine, from which all but the sessions are summed,
// and by session.

#include <cstddef>
#include <expected>
#include <string>

#include "aggregate.hpp"

namespace vela_report {

struct Overview {
    // The day the page is made for: "this month" is its month up to it, and
    // the last 30 and 90 days end with it.
    DayKey today = 0;
    Totals this_month;
    Totals last_30_days;
    Report days;    // chart: the last 90 days (only those with usage); totals: those days
    Report months;  // chart: every month; totals: all the events; sources and truncation: the run's
    Report tools;
    Report models;
    Report sessions;  // the costliest, costliest first
    Report machines;
    std::size_t session_count = 0;  // all the sessions, not only those shown
};

inline constexpr std::size_t kOverviewDays = 90;
inline constexpr std::size_t kOverviewSessions = 50;

// `today` is --until when given, else the clock's day in the options' time zone.
std::expected<Overview, std::string> build_overview(Ledger& ledger, const ClosingLine& run,
                                                    const ReportOptions& options, DayKey today);

}  // namespace vela_report

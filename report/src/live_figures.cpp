#include "live_figures.hpp"

#include <algorithm>

namespace vela_report {

namespace {

constexpr std::int64_t kHourMs = 3'600'000;

}  // namespace

std::expected<LiveFigures, std::string> build_live_figures(Ledger& ledger, const ClosingLine& run,
                                                           const ReportOptions& filters, std::int64_t now_ms) {
    LiveFigures live{.now_ms = now_ms, .today = day_of(now_ms, filters.utc).day};
    ReportOptions options = filters;
    options.since = options.until = live.today;
    // Today began less than two days ago in any zone: the store then leaves the
    // older events out as it reads, rather than placing each on its day.
    options.since_ms = now_ms - 48 * kHourMs;

    options.view = View::tools;
    auto today = build_report(ledger, run, options);
    if (!today) return std::unexpected(today.error());
    live.today_by_tool = std::move(*today);

    options.view = View::sessions;
    auto sessions = build_report(ledger, run, options);
    if (!sessions) return std::unexpected(sessions.error());
    live.sessions = std::move(sessions->rows);
    std::sort(live.sessions.begin(), live.sessions.end(), costlier);
    if (live.sessions.size() > kLiveSessions) live.sessions.resize(kLiveSessions);

    // The daily view sums in one pass; only its totals are wanted here.
    options.view = View::daily;
    options.since = options.until = std::nullopt;
    for (const auto& [hours, into] : {std::pair{1, &live.last_hour}, std::pair{5, &live.last_five_hours}}) {
        options.since_ms = now_ms - hours * kHourMs;
        auto recent = build_report(ledger, run, options);
        if (!recent) return std::unexpected(recent.error());
        *into = recent->totals;
    }
    return live;
}

}  // namespace vela_report

#pragma once
// Sums of the reader's events by day, month, model, tool or session, with the
// cost per tool and period for the chart. Priced and unpriced events are
// counted apart: an event without a price adds nothing to the cost.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "event_time.hpp"
#include "reader_stream.hpp"
#include "totals.hpp"

namespace vela_report {

enum class View { daily, monthly, models, tools, sessions };

// A view's sub-command name, table title and first column.
struct ViewText {
    View view;
    std::string_view name;
    std::string_view title;
    std::string_view column;
};
inline constexpr ViewText kViews[] = {
    {View::daily, "daily", "Usage by day", "Date"},
    {View::monthly, "monthly", "Usage by month", "Month"},
    {View::models, "models", "Usage by model", "Model"},
    {View::tools, "tools", "Usage by tool", "Tool"},
    {View::sessions, "sessions", "Usage by session", "Session"},
};
inline const ViewText& view_text(View view) { return kViews[static_cast<int>(view)]; }

struct Row {
    std::string key;        // the day, month, model, tool or session digest
    std::string_view tool;  // sessions: the session's tool
    std::int64_t first_ms = 0;
    std::int64_t last_ms = 0;
    std::string_view first_at;  // sessions: first and last event times as written
    std::string_view last_at;
    Totals totals;
};

struct ReportOptions {
    View view = View::daily;
    bool utc = false;
    std::optional<DayKey> since;  // inclusive, on the day the event falls on
    std::optional<DayKey> until;
    // When not empty, only these tools are counted.
    std::set<std::string, std::less<>> tools;
};

struct Report {
    View view = View::daily;
    std::vector<Row> rows;  // in display order
    Totals totals;
    // Cost in micros per period (day, or month for the monthly view) and tool:
    // the chart's bars. Periods with events but no priced cost are present.
    std::map<DayKey, std::map<std::string, std::uint64_t, std::less<>>> chart;
    bool chart_by_month = false;
    std::vector<SourceOutcome> sources;
    bool truncated = false;
};

Report build_report(const ReaderOutput& output, const ReportOptions& options);

}  // namespace vela_report

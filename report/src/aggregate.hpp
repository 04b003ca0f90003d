#pragma once
// Sums of the ledger's events by day, month, model, tool, session or machine,
// with the cost per tool and period for the chart. Priced and unpriced events
// are counted apart: an event without a price adds nothing to the cost.

#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "event_time.hpp"
#include "ledger.hpp"
#include "reader_stream.hpp"
#include "totals.hpp"

namespace vela_report {

enum class View { daily, monthly, models, tools, sessions, machines };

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
    {View::machines, "machines", "Usage by machine", "Machine"},
};
inline const ViewText& view_text(View view) { return kViews[static_cast<int>(view)]; }

struct Row {
    std::string key;   // the day, month, model, tool, session digest or machine
    std::string tool;  // sessions: the session's tool
    std::int64_t first_ms = 0;
    std::int64_t last_ms = 0;
    std::string first_at;  // sessions: first and last event times as the reader writes them
    std::string last_at;
    Totals totals;
};

struct ReportOptions {
    View view = View::daily;
    bool utc = false;
    std::optional<DayKey> since;  // inclusive, on the day the event falls on
    std::optional<DayKey> until;
    // When not empty, only these tools are counted.
    std::set<std::string, std::less<>> tools;
    // When set, only this machine's events.
    std::optional<std::string> machine;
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

// The report over the ledger's events; the notes on sources and truncation are
// those of `run`, the closing line of the reader's output just read.
std::expected<Report, std::string> build_report(Ledger& ledger, const ClosingLine& run, const ReportOptions& options);

}  // namespace vela_report

#pragma once
// Sums of the ledger's events by day, week, month, model, tool, session or machine,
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

enum class View { daily, weekly, monthly, models, tools, sessions, machines };

// A view's sub-command name, table title and first column.
struct ViewText {
    View view;
    std::string_view name;
    std::string_view title;
    std::string_view column;
};
inline constexpr ViewText kViews[] = {
    {View::daily, "daily", "Usage by day", "Date"},
    {View::weekly, "weekly", "Usage by week", "Week"},
    {View::monthly, "monthly", "Usage by month", "Month"},
    {View::models, "models", "Usage by model", "Model"},
    {View::tools, "tools", "Usage by tool", "Tool"},
    {View::sessions, "sessions", "Usage by session", "Session"},
    {View::machines, "machines", "Usage by machine", "Machine"},
};
inline const ViewText& view_text(View view) { return kViews[static_cast<int>(view)]; }

// The columns of every view after its own: the counts and the cost.
inline constexpr std::string_view kCountColumns[] = {"Input",     "Output", "Cache read", "Cache write",
                                                     "Reasoning", "Events", "Unpriced",   "Cost"};
// The sessions view's columns between the session and the counts.
inline constexpr std::string_view kSessionColumns[] = {"Tool", "First", "Last"};

struct Row {
    std::string key;    // the day, week, month, model, tool, session digest or machine
    std::string tool;   // sessions: the session's tool
    DayKey period = 0;  // daily, weekly and monthly: the day, the week's Monday, the month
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
    // When set, only events at or after this instant (ms since the epoch).
    std::optional<std::int64_t> since_ms;
    // When not empty, only these tools are counted.
    std::set<std::string, std::less<>> tools;
    // When set, only this machine's events.
    std::optional<std::string> machine;
};

struct Report {
    View view = View::daily;
    std::vector<Row> rows;  // in display order
    Totals totals;
    // Cost in micros per period (day, or week or month for those views) and
    // tool: the chart's bars. Periods with events but no priced cost are present.
    std::map<DayKey, std::map<std::string, std::uint64_t, std::less<>>> chart;
    bool chart_by_month = false;
    bool chart_by_week = false;  // keyed by the week's Monday
    std::vector<SourceOutcome> sources;
    bool truncated = false;
};

// The query of the events that pass the options' filters, with the days of
// their time zone; it groups by nothing yet.
std::expected<LedgerQuery, std::string> ledger_query(Ledger& ledger, const ReportOptions& options);

// The sources of the run's closing line that the options count.
std::vector<SourceOutcome> counted_sources(const ClosingLine& run, const ReportOptions& options);

// The row of one group of the models, tools, sessions or machines view.
Row row_of(View view, const GroupRow& group);

// Costliest first, then most events, then by key: the order of the models,
// tools and machines views.
bool costlier_by(const Totals& a, std::string_view a_key, const Totals& b, std::string_view b_key);
inline bool costlier(const Row& a, const Row& b) { return costlier_by(a.totals, a.key, b.totals, b.key); }

// A period of the chart as its rows name it ("2025-03-01", "2025-W09",
// "2025-03"), and the period after it.
std::string period_label(const Report& report, DayKey period);
DayKey next_period(const Report& report, DayKey period);

// The report over the ledger's events; the notes on sources and truncation are
// those of `run`, the closing line of the reader's output just read.
std::expected<Report, std::string> build_report(Ledger& ledger, const ClosingLine& run, const ReportOptions& options);

}  // namespace vela_report

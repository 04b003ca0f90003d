/*
 * Builds the overview page from two grouped passes over the ledger. The grouping by day, tool,
 * model and machine feeds the daily and monthly charts, the headline totals, and the tool, model
 * and machine tables. The grouping by session feeds the sessions table. Each Report starts empty
 * from report_of, carrying the run's sources and truncation flag, and is then filled from the
 * grouped rows.
 */
#include "overview.hpp"

#include <algorithm>
#include <map>
#include <string_view>

namespace vela_report {

namespace {

// A DayKey is split as year*10000 + month*100 + day by division and remainder, then turned into a
// day count. Differences between days are then plain subtraction.
std::int64_t days_of(DayKey day) { return days_from_civil(day / 10000, day / 100 % 100, day % 100); }

Report report_of(View view, const ClosingLine& run, const ReportOptions& options) {
    Report report;
    report.view = view;
    report.truncated = run.truncated;
    report.sources = counted_sources(run, options);
    return report;
}

// The rows of `view` from the groups summed under each key, costliest first.
void fill_rows(Report& report, const std::map<std::string, GroupRow>& groups) {
    // The map yields rows in key order, and they are then re-sorted by cost. The totals are summed
    // from the same groups, so they always equal the sum of the rows.
    for (const auto& [key, group] : groups) {
        report.rows.push_back(row_of(report.view, group));
        report.totals.add(group.totals);
    }
    std::sort(report.rows.begin(), report.rows.end(), costlier);
}

}  // namespace

std::expected<Overview, std::string> build_overview(Ledger& ledger, const ClosingLine& run,
                                                    const ReportOptions& options, DayKey today) {
    auto query = ledger_query(ledger, options);
    if (!query) return std::unexpected(query.error());
    Overview page;
    page.today = today;
    page.days = report_of(View::daily, run, options);
    page.months = report_of(View::monthly, run, options);
    page.months.chart_by_month = true;
    page.tools = report_of(View::tools, run, options);
    page.models = report_of(View::models, run, options);
    page.sessions = report_of(View::sessions, run, options);
    page.machines = report_of(View::machines, run, options);

    // Both groupings in one pass over the events where the store can.
    static constexpr unsigned kGroupings[] = {kByDay | kByTool | kByModel | kByMachine, kBySession | kByTool};
    // The store returns one vector per entry of kGroupings, in the same order: index 0 is the day
    // grouping and index 1 the session grouping.
    auto each = ledger.totals_each(*query, kGroupings);
    if (!each) return std::unexpected(each.error());
    const std::vector<GroupRow>& groups = (*each)[0];
    // This reference is not const because the sessions are partially sorted in place below.
    std::vector<GroupRow>& sessions = (*each)[1];
    const std::int64_t last = days_of(today);
    std::map<std::string, GroupRow> tools, models, machines;
    auto sum_into = [](std::map<std::string, GroupRow>& into, const std::string& key, const GroupRow& group) {
        // The first group under a key is copied in, and later ones only add their totals. The row
        // therefore keeps the key fields of the first group.
        const auto [at, added] = into.try_emplace(key, group);
        if (!added) at->second.totals.add(group.totals);
    };
    for (const GroupRow& group : groups) {
        const DayKey day = day_key_from_days(group.day);
        // Every group counts toward the monthly chart and the all-history totals, whatever its
        // day, including days after today.
        page.months.chart[month_of(day)][group.tool] += group.totals.cost_micros;
        page.months.totals.add(group.totals);
        // A day is in the 90-day window when it is not after today and the difference is at most
        // 89. Today itself has difference 0, and the day 90 days back is left out.
        if (group.day <= last && last - group.day < static_cast<std::int64_t>(kOverviewDays)) {
            page.days.chart[day][group.tool] += group.totals.cost_micros;
            page.days.totals.add(group.totals);
        }
        // The same test with 30 gives today and the 29 days before it.
        if (group.day <= last && last - group.day < 30) page.last_30_days.add(group.totals);
        // Requiring day <= last keeps later days of the same month out of "this month".
        if (group.day <= last && month_of(day) == month_of(today)) page.this_month.add(group.totals);
        sum_into(tools, group.tool, {.tool = group.tool, .totals = group.totals});
        sum_into(models, group.model, {.model = group.model, .totals = group.totals});
        sum_into(machines, group.machine, {.machine = group.machine, .totals = group.totals});
    }
    fill_rows(page.tools, tools);
    fill_rows(page.models, models);
    fill_rows(page.machines, machines);

    // Only the costliest sessions get a row (and their times a text).
    page.session_count = sessions.size();
    for (const GroupRow& group : sessions) page.sessions.totals.add(group.totals);
    // Only the first `shown` positions are put in order. With 200 sessions, the 50 costliest are
    // sorted and the rest stay unordered, while session_count and the totals above still cover all
    // 200.
    const std::size_t shown = std::min(kOverviewSessions, sessions.size());
    std::partial_sort(
        sessions.begin(), sessions.begin() + static_cast<std::ptrdiff_t>(shown), sessions.end(),
        [](const GroupRow& a, const GroupRow& b) { return costlier_by(a.totals, a.session, b.totals, b.session); });
    for (std::size_t i = 0; i < shown; ++i) page.sessions.rows.push_back(row_of(View::sessions, sessions[i]));
    return page;
}

}  // namespace vela_report

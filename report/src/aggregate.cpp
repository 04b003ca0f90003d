/*
 * Builds the report from the ledger in up to two grouped queries that share one LedgerQuery of
 * filters and time zone. The first groups by day and tool and fills the chart's cost per period,
 * the rows per period and the grand totals. The day, week and month views end there. The other
 * views run a second query grouped by their own key and turn each group into a sorted row. Any
 * ledger error ends the build and comes back as text.
 */
#include "aggregate.hpp"

#include <algorithm>

namespace vela_report {

// Higher cost first, then more events, then the smaller key. Rows with equal totals therefore
// still sort in a fixed order.
bool costlier_by(const Totals& a, std::string_view a_key, const Totals& b, std::string_view b_key) {
    if (a.cost_micros != b.cost_micros) return a.cost_micros > b.cost_micros;
    if (a.events != b.events) return a.events > b.events;
    return a_key < b_key;
}

std::string period_label(const Report& report, DayKey period) {
    if (report.chart_by_month) return format_month(period);
    return report.chart_by_week ? format_week(period) : format_day(period);
}

DayKey next_period(const Report& report, DayKey period) {
    if (report.chart_by_month) return next_month(period);
    return report.chart_by_week ? next_week(period) : next_day(period);
}

std::expected<LedgerQuery, std::string> ledger_query(Ledger& ledger, const ReportOptions& options) {
    const auto range = ledger.time_range();
    if (!range) return std::unexpected(range.error());
    auto days = [](const std::optional<DayKey>& day) -> std::optional<std::int64_t> {
        if (!day) return std::nullopt;
        // DayKey is year*10000 + month*100 + day. For example, 20250301 splits into 2025, 3 and 1
        // and becomes a day count since 1970-01-01.
        return days_from_civil(*day / 10000, *day / 100 % 100, *day % 100);
    };
    // The zone spans are computed over the ledger's whole time range, and the query groups by
    // nothing until the caller sets group_by.
    return LedgerQuery{.zone = zone_spans(options.utc, *range),
                       .since_day = days(options.since),
                       .until_day = days(options.until),
                       .since_ms = options.since_ms,
                       .tools = options.tools,
                       .machine = options.machine};
}

std::vector<SourceOutcome> counted_sources(const ClosingLine& run, const ReportOptions& options) {
    std::vector<SourceOutcome> sources;
    for (const SourceOutcome& source : run.sources) {
        // An empty tool set means no filter, so every source is kept.
        if (options.tools.empty() || options.tools.contains(source.tool)) sources.push_back(source);
    }
    return sources;
}

Row row_of(View view, const GroupRow& group) {
    Row row{.totals = group.totals};
    switch (view) {
        case View::models:
            // An empty model name gets a placeholder key so the row still has a label.
            row.key = group.model.empty() ? "(no model)" : group.model;
            break;
        case View::tools:
            row.key = group.tool;
            break;
        case View::sessions:
            row.key = group.session;
            row.tool = group.tool;
            row.first_ms = group.first_ms;
            row.last_ms = group.last_ms;
            row.first_at = format_event_time(group.first_ms);
            row.last_at = format_event_time(group.last_ms);
            break;
        // The machines view keys by machine, as does any value not listed above.
        default:
            row.key = group.machine;
    }
    return row;
}

std::expected<Report, std::string> build_report(Ledger& ledger, const ClosingLine& run, const ReportOptions& options) {
    Report report;
    report.view = options.view;
    // Only the monthly and weekly views chart coarser periods, and every other view charts by day.
    report.chart_by_month = options.view == View::monthly;
    report.chart_by_week = options.view == View::weekly;
    report.truncated = run.truncated;
    report.sources = counted_sources(run, options);

    auto query_or = ledger_query(ledger, options);
    if (!query_or) return std::unexpected(query_or.error());
    LedgerQuery& query = *query_or;

    // The chart's bars and the totals, and the rows of the daily and monthly views.
    query.group_by = kByDay | kByTool;
    const auto by_day = ledger.totals(query);
    if (!by_day) return std::unexpected(by_day.error());
    std::map<DayKey, Totals> by_period;
    for (const GroupRow& group : *by_day) {
        const DayKey day = day_key_from_days(group.day);
        // Each daily group falls into its chart period, so one tool's costs on several days of a
        // week or month add into one segment of the bar.
        const DayKey period = report.chart_by_month ? month_of(day) : (report.chart_by_week ? week_of(day) : day);
        // operator[] creates the period and tool entries even for zero cost, so periods with only
        // unpriced events still appear.
        report.chart[period][group.tool] += group.totals.cost_micros;
        by_period[period].add(group.totals);
        report.totals.add(group.totals);
    }

    unsigned group_by = 0;
    switch (options.view) {
        case View::daily:
        case View::weekly:
        case View::monthly:
            // by_period is a std::map, so the period rows come out in ascending order without a
            // sort.
            for (const auto& [period, totals] : by_period) {
                report.rows.push_back(Row{.key = period_label(report, period), .period = period, .totals = totals});
            }
            return report;
        case View::models:
            group_by = kByModel;
            break;
        case View::tools:
            group_by = kByTool;
            break;
        case View::sessions:
            group_by = kBySession | kByTool;  // a session digest is made from the tool's name
            break;
        case View::machines:
            group_by = kByMachine;
            break;
    }
    // The filters stay the same and only the grouping changes.
    query.group_by = group_by;
    const auto groups = ledger.totals(query);
    if (!groups) return std::unexpected(groups.error());
    for (const GroupRow& group : *groups) report.rows.push_back(row_of(options.view, group));
    if (options.view == View::sessions) {
        // Oldest first, so that the latest sessions stand just above the totals.
        std::sort(report.rows.begin(), report.rows.end(), [](const Row& a, const Row& b) {
            // Ties on the last event time fall back to the session key so the order is fixed.
            return a.last_ms != b.last_ms ? a.last_ms < b.last_ms : a.key < b.key;
        });
    } else {
        std::sort(report.rows.begin(), report.rows.end(), costlier);
    }
    return report;
}

}  // namespace vela_report

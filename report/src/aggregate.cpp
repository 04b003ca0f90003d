#include "aggregate.hpp"

#include <algorithm>
#include <unordered_map>

namespace vela_report {

namespace {

// Every count is below 2^53 on its own; sums over any number of events stay
// exact up to 2^64 and stop there.
void add_saturating(std::uint64_t& into, std::uint64_t value) {
    into = value > UINT64_MAX - into ? UINT64_MAX : into + value;
}

struct TransparentHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Rows by key without a copy of the key per event.
class RowIndex {
public:
    Row& at(std::string_view key) {
        if (auto it = index_.find(key); it != index_.end()) return rows_[it->second];
        rows_.push_back(Row{.key = std::string(key)});
        index_.emplace(rows_.back().key, rows_.size() - 1);
        return rows_.back();
    }
    std::vector<Row> take() { return std::move(rows_); }

private:
    std::vector<Row> rows_;
    std::unordered_map<std::string, std::size_t, TransparentHash, std::equal_to<>> index_;
};

bool costlier(const Row& a, const Row& b) {
    if (a.totals.cost_micros != b.totals.cost_micros) return a.totals.cost_micros > b.totals.cost_micros;
    if (a.totals.events != b.totals.events) return a.totals.events > b.totals.events;
    return a.key < b.key;
}

}  // namespace

Report build_report(const ReaderOutput& output, const ReportOptions& options) {
    Report report;
    report.view = options.view;
    report.chart_by_month = options.view == View::monthly;
    report.truncated = output.truncated;
    for (const SourceOutcome& source : output.sources) {
        if (options.tools.empty() || options.tools.contains(source.tool)) report.sources.push_back(source);
    }

    // Days and months are few: keep them by number, and name them at the end.
    std::map<DayKey, Totals> by_period;
    RowIndex by_name;
    for (const Event& event : output.events) {
        if (!options.tools.empty() && !options.tools.contains(event.tool)) continue;
        const DayKey day = day_of(event.at_ms, options.utc).day;
        if ((options.since && day < *options.since) || (options.until && day > *options.until)) continue;
        report.totals.add(event);
        const DayKey period = report.chart_by_month ? month_of(day) : day;
        auto& bar = report.chart[period];
        auto segment = bar.find(event.tool);
        if (segment == bar.end()) segment = bar.emplace(std::string(event.tool), 0).first;
        if (event.cost_micros) add_saturating(segment->second, static_cast<std::uint64_t>(*event.cost_micros));

        switch (options.view) {
            case View::daily:
            case View::monthly:
                by_period[period].add(event);
                break;
            case View::models:
                by_name.at(event.model.empty() ? "(no model)" : event.model).totals.add(event);
                break;
            case View::tools:
                by_name.at(event.tool).totals.add(event);
                break;
            case View::sessions: {
                // A session digest is made from the tool's name, so it names one tool.
                Row& row = by_name.at(event.session);
                if (row.totals.events == 0 || event.at_ms < row.first_ms) {
                    row.first_ms = event.at_ms;
                    row.first_at = event.at;
                }
                if (row.totals.events == 0 || event.at_ms >= row.last_ms) {
                    row.last_ms = event.at_ms;
                    row.last_at = event.at;
                }
                row.tool = event.tool;
                row.totals.add(event);
                break;
            }
        }
    }

    switch (options.view) {
        case View::daily:
        case View::monthly:
            for (const auto& [period, totals] : by_period) {
                report.rows.push_back(
                    Row{.key = report.chart_by_month ? format_month(period) : format_day(period), .totals = totals});
            }
            break;
        case View::models:
        case View::tools:
            report.rows = by_name.take();
            std::sort(report.rows.begin(), report.rows.end(), costlier);
            break;
        case View::sessions:
            report.rows = by_name.take();
            // Oldest first, so that the latest sessions stand just above the totals.
            std::sort(report.rows.begin(), report.rows.end(), [](const Row& a, const Row& b) {
                return a.last_ms != b.last_ms ? a.last_ms < b.last_ms : a.key < b.key;
            });
            break;
    }
    return report;
}

}  // namespace vela_report

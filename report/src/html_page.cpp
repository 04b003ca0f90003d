/*
 * Builds the overview page as one HTML string, appending to a single buffer in document order: the
 * fixed head with its security policy, the title and styles, the headline figures, any notes, two
 * stacked-bar SVG charts (per day and per month), then the tables by tool, model, session and,
 * when there is more than one, machine. Texts from the data go through append_text before they are
 * written. Sortable numbers are written twice: once as formatted text and once as a plain data-v
 * value that the script reads. The tooltip element and the script come last, so every table and
 * bar already exists when the script runs.
 */
#include "html_page.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "chart_layout.hpp"
#include "notes.hpp"
#include "text_format.hpp"
#include "tool_colours.hpp"

namespace vela_report {

namespace {

// Nothing may be fetched: not even a favicon or an image from the data.
constexpr std::string_view kHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:">
<link rel="icon" href="data:,">
)";

// Colours are CSS variables that prefers-color-scheme swaps. A figure is laid out right to left so
// its horizontal scroll starts at the right end, and the SVG inside switches back to left to
// right. The chart's 38rem minimum width is what makes it scroll on narrow screens. Sort arrows
// appear only after the script sets aria-sort, and the pointer cursor only after it adds the js
// class.
constexpr std::string_view kStyle = R"(<style>
:root{color-scheme:light dark;--bg:#fff;--fg:#1f2328;--muted:#59636e;--line:#d1d9e0;--card:#f6f8fa;--warn:#9a6700;--bad:#cf222e}
@media (prefers-color-scheme:dark){:root{--bg:#0d1117;--fg:#e6edf3;--muted:#9198a1;--line:#3d444d;--card:#161b22;--warn:#d29922;--bad:#f85149}}
*{box-sizing:border-box}
body{margin:0 auto;max-width:76rem;padding:1rem 1.25rem 2rem;background:var(--bg);color:var(--fg);font:15px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif}
h1{font-size:1.5rem;margin:.5rem 0 .2rem}
h2{font-size:1.15rem;margin:2rem 0 .6rem}
.sub,.more{color:var(--muted);margin:.2rem 0}
.figures{display:grid;grid-template-columns:repeat(auto-fit,minmax(10.5rem,1fr));gap:.75rem;margin:1.25rem 0}
.figures div{background:var(--card);border:1px solid var(--line);border-radius:8px;padding:.7rem 1rem}
.figures dt{color:var(--muted);font-size:.85rem}
.figures dd{margin:0;font-size:1.55rem;font-weight:600;font-variant-numeric:tabular-nums;overflow-wrap:anywhere}
.notes{padding-left:1.2rem;color:var(--warn)}
.notes .failed{color:var(--bad)}
.unpriced{color:var(--warn)}
figure{margin:0;overflow-x:auto;direction:rtl}
svg.chart{display:block;direction:ltr;width:100%;min-width:38rem;height:auto;font-size:12px}
svg.chart text{fill:var(--muted)}
.grid{stroke:var(--line)}
.axis{stroke:var(--muted)}
.bar rect{stroke:var(--bg);stroke-width:.5}
.bar:hover rect,.bar:focus rect{stroke:var(--fg);stroke-width:1.5}
.bar:focus{outline:none}
.legend{list-style:none;padding:0;margin:.5rem 0;display:flex;flex-wrap:wrap;gap:.2rem 1.1rem;font-size:.9rem}
.swatch{display:inline-block;width:.8em;height:.8em;border-radius:2px;margin-right:.4em;vertical-align:-.05em}
.scroll{overflow-x:auto;border:1px solid var(--line);border-radius:8px}
table{border-collapse:collapse;width:100%;font-size:.9rem;font-variant-numeric:tabular-nums}
th,td{padding:.35rem .6rem;text-align:right;white-space:nowrap;border-bottom:1px solid var(--line)}
th.text,td.text{text-align:left}
thead th{background:var(--card);font-weight:600}
.js thead th{cursor:pointer;user-select:none}
thead th[aria-sort=ascending]::after{content:" \25B2"}
thead th[aria-sort=descending]::after{content:" \25BC"}
tfoot th,tfoot td{font-weight:600;border-bottom:0}
#tip{position:fixed;z-index:1;pointer-events:none;background:var(--fg);color:var(--bg);padding:.3rem .55rem;border-radius:4px;font-size:.85rem;max-width:22rem}
footer{margin-top:2.5rem;color:var(--muted);font-size:.85rem}
@media (max-width:40rem){body{padding:.6rem .7rem 1.5rem;font-size:14px}.figures{gap:.5rem}.figures dd{font-size:1.25rem}th,td{padding:.3rem .45rem}}
</style>
)";

// Sorting by a header (numbers by their data-v, texts as shown; the first
// click puts the largest number or the first text on top), and the value of a
// bar on hover or focus in place of its title.
constexpr std::string_view kScript = R"(<script>
"use strict";
document.documentElement.classList.add("js");
for (const table of document.querySelectorAll("table.sortable")) {
  const heads = Array.from(table.tHead.rows[0].cells);
  heads.forEach((th, column) => {
    th.tabIndex = 0;
    const sort = () => {
      const numeric = th.dataset.type === "num";
      const first = numeric ? "descending" : "ascending";
      const next = th.getAttribute("aria-sort") !== first ? first : (first === "ascending" ? "descending" : "ascending");
      for (const other of heads) other.removeAttribute("aria-sort");
      th.setAttribute("aria-sort", next);
      const sign = next === "ascending" ? 1 : -1;
      const key = (row) => numeric ? Number(row.cells[column].dataset.v) : row.cells[column].textContent;
      const body = table.tBodies[0];
      const rows = Array.from(body.rows);
      rows.sort((a, b) => { const x = key(a), y = key(b); return sign * (x < y ? -1 : x > y ? 1 : 0); });
      for (const row of rows) body.appendChild(row);
    };
    th.addEventListener("click", sort);
    th.addEventListener("keydown", (e) => { if (e.key === "Enter" || e.key === " ") { e.preventDefault(); sort(); } });
  });
}
const tip = document.getElementById("tip");
for (const bar of document.querySelectorAll("svg .bar")) {
  const title = bar.querySelector("title");
  const text = title.textContent;
  title.remove();
  const show = () => {
    tip.textContent = text;
    tip.hidden = false;
    const box = bar.getBoundingClientRect();
    const left = Math.min(box.left, window.innerWidth - tip.offsetWidth - 8);
    tip.style.left = Math.max(8, left) + "px";
    tip.style.top = Math.max(8, box.top - tip.offsetHeight - 6) + "px";
  };
  const hide = () => { tip.hidden = true; };
  bar.addEventListener("pointerenter", show);
  bar.addEventListener("focus", show);
  bar.addEventListener("pointerleave", hide);
  bar.addEventListener("blur", hide);
}
</script>
)";

// Every SVG coordinate and size is written with one decimal, so 121.99 becomes 122.0; this keeps
// the markup short.
std::string num(double value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", value);
    return buf;
}

// Used both for element text and for values placed inside double-quoted attributes.
void append_text(std::string& out, std::string_view text) { append_xml_text(out, text); }

void append_swatch(std::string& out, std::string_view tool) {
    out += "<span class=\"swatch\" style=\"background:";
    out += tool_colour(tool);  // one of the report's own colours, never text from the data
    out += "\"></span>";
}

// A chart shows either days or months, chosen by the report's chart_by_month, and its keys are
// formatted to match; a month key is a day key divided by 100.
std::string period_text(DayKey period, bool monthly) { return monthly ? format_month(period) : format_day(period); }

// The tools with a cost in the chart, each with its colour.
void append_legend(std::string& out, const ChartScale& scale) {
    // With no priced tool there is nothing to explain, so no list is written rather than an empty
    // one.
    if (scale.tools.empty()) return;
    out += "<ul class=\"legend\">";
    for (const std::string_view tool : scale.tools) {
        out += "<li>";
        append_swatch(out, tool);
        append_text(out, tool);
        out += "</li>";
    }
    out += "</ul>\n";
}

// A stacked bar per period, tools bottom-up in the legend's order; every bar
// with a cost can be focused and tells its value.
void append_chart(std::string& out, const Report& report, const std::vector<DayKey>& periods, std::string_view label) {
    const bool monthly = report.chart_by_month;
    const ChartScale scale = chart_scale(report.chart);
    // Layout is in viewBox units. The plot runs from x 70 to 950 and from y 12 down to the axis at
    // 232, with 30 units below the axis for the period labels, so the whole view is 960 by 262.
    constexpr double kWidth = 960, kLeft = 70, kRight = 10, kTop = 12, kPlotHeight = 220;
    constexpr double kAxisY = kTop + kPlotHeight, kHeight = kAxisY + 30;
    const double plot_width = kWidth - kLeft - kRight;
    // Each period gets an equal slot; with 30 days a slot is 880 / 30, about 29.3 units. The max
    // of 1 keeps an empty axis from dividing by zero.
    const double slot = plot_width / static_cast<double>(std::max<std::size_t>(1, periods.size()));
    const double top = static_cast<double>(scale.step * scale.ticks);
    // The top gridline is at step * ticks, and y_of maps zero to the axis and that value to y 12.
    // With a step of 5,000,000 micros and 4 ticks, 10,000,000 micros lands at 232 - 0.5 * 220 =
    // 122.
    auto y_of = [&](double micros) { return kAxisY - micros / top * kPlotHeight; };

    out += "<figure><svg class=\"chart\" viewBox=\"0 0 " + num(kWidth) + " " + num(kHeight) +
           "\" role=\"img\" aria-label=\"";
    append_text(out, label);
    out += "\">\n";
    // Writes one label per tick from zero up to the top value, ticks + 1 labels in all.
    for (std::uint64_t i = 0; i <= scale.ticks; ++i) {
        // Multiplies in integers before converting, so each tick's value is exact.
        const double micros = static_cast<double>(i * scale.step);
        const std::string y = num(y_of(micros));
        // No gridline is drawn at zero, because the axis line written after the bars lies on it.
        if (i != 0) {
            out += "<line class=\"grid\" x1=\"" + num(kLeft) + "\" y1=\"" + y + "\" x2=\"" + num(kWidth - kRight) +
                   "\" y2=\"" + y + "\"/>";
        }
        // The label is right-aligned 6 units left of the plot, and its baseline sits 4 units below
        // its line so the text lines up with it.
        out += "<text x=\"" + num(kLeft - 6) + "\" y=\"" + num(y_of(micros) + 4) + "\" text-anchor=\"end\">" +
               dollars(i * scale.step) + "</text>\n";
    }
    // Periods are taken in axis order. A period with no entry in the chart, or with only zero
    // segments, leaves its slot empty, but the later bars keep their positions.
    for (std::size_t i = 0; i < periods.size(); ++i) {
        const auto bar = report.chart.find(periods[i]);
        if (bar == report.chart.end()) continue;
        std::uint64_t total = 0;
        std::string parts;
        // A first pass over the tools, in the legend's order, sums the bar and lists each nonzero
        // tool with its amount for the bar's text. The second pass below draws the same segments.
        for (const std::string_view tool : scale.tools) {
            const auto segment = bar->second.find(tool);
            if (segment == bar->second.end() || segment->second == 0) continue;
            total += segment->second;
            parts += (parts.empty() ? "" : ", ") + std::string(tool) + " " + dollars(segment->second);
        }
        if (total == 0) continue;
        // The text gives the period, then the total, then each tool with its amount in
        // parentheses. It serves both as the accessible label and as the title that the script
        // turns into a tooltip.
        const std::string value = period_text(periods[i], monthly) + ": " + dollars(total) + " (" + parts + ")";
        // tabindex makes the bar reachable by keyboard. Its focus and blur show and hide the
        // tooltip, just as pointer enter and leave do.
        out += "<g class=\"bar\" tabindex=\"0\" aria-label=\"";
        append_text(out, value);
        out += "\"><title>";
        append_text(out, value);
        out += "</title>";
        // A bar fills 76% of its slot but is never wider than 48 units. A 29.3-unit slot gives
        // 22.3, while 12 month slots of 73.3 units are capped at 48.
        const double bar_width = std::min(slot * 0.76, 48.0);
        // Centres the bar in slot i.
        const double x = kLeft + slot * (static_cast<double>(i) + 0.5) - bar_width / 2;
        // Segments stack upwards, each starting at the running sum of those below it. A rect spans
        // from y_of(base + micros) down to y_of(base), so the last one's top is at the bar's
        // total.
        double base = 0;
        for (const std::string_view tool : scale.tools) {
            const auto segment = bar->second.find(tool);
            if (segment == bar->second.end() || segment->second == 0) continue;
            const double micros = static_cast<double>(segment->second);
            const double y = y_of(base + micros);
            out += "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(bar_width) + "\" height=\"" +
                   num(std::max(0.0, y_of(base) - y)) + "\" fill=\"" + std::string(tool_colour(tool)) + "\"/>";
            base += micros;
        }
        out += "</g>\n";
    }
    out += "<line class=\"axis\" x1=\"" + num(kLeft) + "\" y1=\"" + num(kAxisY) + "\" x2=\"" + num(kWidth - kRight) +
           "\" y2=\"" + num(kAxisY) + "\"/>\n";
    // Labels every ceil(n / 8)th period, so at most eight labels are written; 30 days give every
    // 4th, at indexes 0, 4, ... 28.
    const std::size_t every = std::max<std::size_t>(1, (periods.size() + 7) / 8);
    for (std::size_t i = 0; i < periods.size(); i += every) {
        out += "<text x=\"" + num(kLeft + slot * (static_cast<double>(i) + 0.5)) + "\" y=\"" + num(kAxisY + 18) +
               "\" text-anchor=\"middle\">" + period_text(periods[i], monthly) + "</text>\n";
    }
    // With no priced tool the plot is empty, so a note is written in its middle.
    if (scale.tools.empty()) {
        out += "<text x=\"" + num(kLeft + plot_width / 2) + "\" y=\"" + num(kTop + kPlotHeight / 2) +
               "\" text-anchor=\"middle\">No priced usage in this period</text>\n";
    }
    out += "</svg></figure>\n";
    // The legend follows the figure, outside its scrolling area.
    append_legend(out, scale);
}

// A cell with an empty sort value gets no data-v. A cell with no class is right-aligned by the
// styles, as numbers are.
void append_cell(std::string& out, std::string_view text, std::string_view sort_value, std::string_view cls = {}) {
    out += "<td";
    if (!cls.empty()) out += " class=\"" + std::string(cls) + "\"";
    if (!sort_value.empty()) out += " data-v=\"" + std::string(sort_value) + "\"";
    out += ">";
    append_text(out, text);
    out += "</td>";
}

// The counts and the cost of a row, each with the number to sort it by.
void append_counts(std::string& out, const Totals& t) {
    // These cells, followed by the unpriced and cost cells, match the header titles that
    // append_table writes from kCountColumns by position, so changing either order means changing
    // the other.
    for (const std::uint64_t n : {t.input, t.output, t.cache_read, t.cache_write, t.reasoning, t.events}) {
        append_cell(out, with_separators(n), std::to_string(n));
    }
    // The unpriced count gets the warning colour only when it is not zero.
    append_cell(out, unpriced_text(t), std::to_string(t.unpriced_events), t.unpriced_events == 0 ? "" : "unpriced");
    // A row without a priced event sorts below every cost.
    append_cell(out, cost_text(t), t.any_priced() ? std::to_string(t.cost_micros) : "-1",
                t.any_priced() ? "" : "unpriced");
}

// A table with the columns of the terminal view, sortable by any of them.
void append_table(std::string& out, const Report& report, std::string_view id, std::string_view total_label, bool utc) {
    // In the sessions view the label columns are the session plus one per kSessionColumns title;
    // every other view has only the key column.
    const bool sessions = report.view == View::sessions;
    out += "<div class=\"scroll\"><table class=\"sortable\" id=\"" + std::string(id) + "\">\n<thead><tr>";
    // data-type tells the script how to sort the column: num compares the cells' data-v values,
    // and text compares what they show.
    auto head = [&](std::string_view title, std::string_view cls, std::string_view type) {
        out += "<th scope=\"col\"";
        if (!cls.empty()) out += " class=\"" + std::string(cls) + "\"";
        out += " data-type=\"" + std::string(type) + "\">" + std::string(title) + "</th>";
    };
    head(view_text(report.view).column, "text", "text");
    if (sessions) {
        // Session rows put the tool, with its swatch, under this title, and the first and last
        // times under the next two.
        head(kSessionColumns[0], "text", "text");
        // The first and last event sort as instants.
        head(kSessionColumns[1], "text", "num");
        head(kSessionColumns[2], "text", "num");
    }
    for (const std::string_view title : kCountColumns) head(title, "", "num");
    // The total's label spans all label columns so the footer's counts line up with the body's. If
    // kSessionColumns holds three titles, the sessions view gets a colspan of 4.
    const std::size_t label_columns = sessions ? 1 + std::size(kSessionColumns) : 1;
    out += "</tr></thead>\n<tbody>\n";
    for (const Row& row : report.rows) {
        out += "<tr>";
        if (sessions) {
            out += "<td class=\"text\" title=\"";
            append_text(out, row.key);
            out += "\">";
            // Only the first 12 characters of a session key are shown; the whole key is in the
            // cell's title.
            append_text(out, row.key.substr(0, 12));
            out += "</td><td class=\"text\">";
            append_swatch(out, row.tool);
            append_text(out, row.tool);
            out += "</td>";
            // Times are shown to the minute but sort by their millisecond instants.
            append_cell(out, minute_text(row.first_ms, utc), std::to_string(row.first_ms), "text");
            append_cell(out, minute_text(row.last_ms, utc), std::to_string(row.last_ms), "text");
        } else {
            out += "<td class=\"text\">";
            // Only the tools view puts a swatch before its keys, since those keys are tool names.
            if (report.view == View::tools) append_swatch(out, row.key);
            append_text(out, row.key);
            out += "</td>";
        }
        append_counts(out, row.totals);
        out += "</tr>\n";
    }
    // The totals are in tfoot, and the script reorders only the first tbody, so the totals stay at
    // the bottom.
    out += "</tbody>\n<tfoot><tr><th scope=\"row\" class=\"text\" colspan=\"" + std::to_string(label_columns) + "\">";
    append_text(out, total_label);
    out += "</th>";
    append_counts(out, report.totals);
    out += "</tr></tfoot>\n</table></div>\n";
}

// Each headline figure is a dt/dd pair in its own div, which the grid styles lay out as a card;
// data-figure names it.
void append_figure(std::string& out, std::string_view name, std::string_view label, const std::string& value,
                   const std::string& sort_value) {
    out += "<div data-figure=\"" + std::string(name) + "\"><dt>";
    append_text(out, label);
    out += "</dt><dd data-v=\"" + sort_value + "\">";
    append_text(out, value);
    out += "</dd></div>\n";
}

// A cost figure with nothing priced gets an empty data-v.
void append_cost_figure(std::string& out, std::string_view name, std::string_view label, const Totals& totals) {
    append_figure(out, name, label, cost_text(totals),
                  totals.any_priced() ? std::to_string(totals.cost_micros) : std::string());
}

// What the page covers: the time zone, the day it is made for, the filters.
std::string scope_of(const Overview& page, const ReportOptions& options) {
    // Parts are joined in a fixed order, for example "Local time, up to <today>, from <since>,
    // sources a, b, machine m". The since, sources and machine parts appear only when those
    // filters are set.
    std::string scope = options.utc ? "UTC" : "Local time";
    scope += ", up to " + format_day(page.today);
    if (options.since) scope += ", from " + format_day(*options.since);
    if (!options.tools.empty()) {
        scope += ", sources ";
        bool first = true;
        for (const std::string& tool : options.tools) {
            scope += (first ? "" : ", ") + tool;
            first = false;
        }
    }
    if (options.machine) scope += ", machine " + *options.machine;
    return scope;
}

}  // namespace

std::string render_html(const Overview& page, const ReportOptions& options) {
    std::string out;
    // Reserves 64 KiB up front so the buffer does not have to grow repeatedly while appending.
    out.reserve(64 * 1024);
    out += kHead;
    // The same scope text goes into both the title and the subtitle.
    const std::string scope = scope_of(page, options);
    out += "<title>Agent usage and cost (";
    append_text(out, scope);
    out += ")</title>\n";
    out += kStyle;
    out += "</head>\n<body>\n<header><h1>Usage and cost of AI coding agents</h1><p class=\"sub\">";
    append_text(out, scope);
    out += "</p></header>\n";

    // All-time totals are those of the per-month report.
    const Totals& all = page.months.totals;
    out += "<dl class=\"figures\">\n";
    append_cost_figure(out, "month", "This month (" + format_month(month_of(page.today)) + ")", page.this_month);
    append_cost_figure(out, "last-30-days", "Last 30 days", page.last_30_days);
    append_cost_figure(out, "all", "All time", all);
    append_figure(out, "events", "Events", with_separators(all.events), std::to_string(all.events));
    append_figure(out, "unpriced", "Unpriced events", with_separators(all.unpriced_events),
                  std::to_string(all.unpriced_events));
    out += "</dl>\n";

    // Notes are listed in note_lines' order. The note equal to the failed note's text gets the
    // failed class and the stronger colour.
    const Notes kinds = notes_of(page.months);
    const std::vector<std::string> notes = note_lines(kinds);
    if (!notes.empty()) {
        out += "<ul class=\"notes\">\n";
        for (const std::string& note : notes) {
            out += note == kinds.failed ? "<li class=\"failed\">" : "<li>";
            append_text(out, note);
            out += "</li>\n";
        }
        out += "</ul>\n";
    }

    const std::string last_days = "last " + std::to_string(kOverviewDays) + " days";
    out += "<section><h2>Cost per day, " + last_days + "</h2>\n";
    std::vector<DayKey> days;
    // The day axis ends on today. Today is split into year, month and day, turned into a day
    // count, and moved back kOverviewDays - 1 days; with 30, the axis starts 29 days before today
    // and runs 30 days up to it.
    DayKey day = day_key_from_days(days_from_civil(page.today / 10000, page.today / 100 % 100, page.today % 100) -
                                   static_cast<std::int64_t>(kOverviewDays) + 1);
    // next_day steps each day, so month and year ends fall where the calendar puts them.
    for (std::size_t i = 0; i < kOverviewDays; ++i, day = next_day(day)) days.push_back(day);
    append_chart(out, page.days, days, "Cost per day and tool, " + last_days);
    out += "</section>\n<section><h2>Cost per month</h2>\n";
    // The month axis comes from axis_periods rather than a fixed window.
    append_chart(out, page.months, axis_periods(page.months), "Cost per month and tool");
    out += "</section>\n";

    out += "<section><h2>By tool</h2>\n";
    append_table(out, page.tools, "tools", "Total", options.utc);
    out += "</section>\n<section><h2>By model</h2>\n";
    append_table(out, page.models, "models", "Total", options.utc);
    // The heading counts the session rows shown, while the footer label gives session_count, the
    // number of all sessions.
    const std::size_t shown = page.sessions.rows.size();
    out += "</section>\n<section><h2>" +
           (shown == 0 ? std::string("Sessions") : "The " + std::to_string(shown) + " most expensive sessions") +
           "</h2>\n";
    append_table(out, page.sessions, "sessions", "All " + with_separators(page.session_count) + " sessions",
                 options.utc);
    out += "</section>\n";
    // The machine table is shown only when there is more than one machine.
    if (page.machines.rows.size() > 1) {
        out += "<section><h2>By machine</h2>\n";
        append_table(out, page.machines, "machines", "Total", options.utc);
        out += "</section>\n";
    }
    out += "<footer>Made by vela_usage_report. Costs in US dollars.</footer>\n";
    // The script looks up #tip by id. Both come at the end of the body, so everything the script
    // works on exists when it runs.
    out += "<div id=\"tip\" role=\"tooltip\" hidden></div>\n";
    out += kScript;
    out += "</body>\n</html>\n";
    return out;
}

}  // namespace vela_report

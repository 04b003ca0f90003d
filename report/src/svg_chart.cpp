/*
 * Builds the stacked cost chart as one SVG string in a single pass. The periods come from
 * axis_periods and the tool order and tick step from chart_scale. The title, grid, cost labels,
 * bars, time axis, legend and notes are then appended in drawing order, so later elements paint
 * over earlier ones. Every coordinate is in user units worked out from a few fixed margins.
 */
#include "svg_chart.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "chart_layout.hpp"
#include "notes.hpp"
#include "text_format.hpp"
#include "tool_colours.hpp"

namespace vela_report {

namespace {

// One decimal is enough for positions and keeps the document short; e.g. 423.456 is written 423.5.
std::string num(double value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", value);
    return buf;
}

}  // namespace

std::string render_svg(const Report& report, const ReportOptions& options) {
    const std::vector<DayKey> periods = axis_periods(report);

    const ChartScale scale = chart_scale(report.chart);
    const std::vector<std::string_view>& tools = scale.tools;
    const std::uint64_t step = scale.step;
    const std::uint64_t ticks = scale.ticks;
    // The plot's top is the highest tick, not the highest bar, so the top gridline sits on the
    // plot's edge; e.g. a step of 2,000,000 and 5 ticks give a top of 10,000,000.
    const double top_micros = static_cast<double>(step * ticks);

    const std::vector<std::string> notes = note_lines(notes_of(report));

    constexpr double kLeft = 90, kTop = 60, kPlotHeight = 360, kLegendWidth = 160;
    // Each period gets 24 units, kept between 480 and 1600; e.g. 10 days give 480 (48 per slot),
    // and 100 days give 2400, clamped to 1600 (16 per slot).
    const double plot_width = std::clamp(static_cast<double>(periods.size()) * 24.0, 480.0, 1600.0);
    const double width = kLeft + plot_width + 30 + kLegendWidth;
    const double axis_y = kTop + kPlotHeight;
    const double height = axis_y + 110 + 18.0 * static_cast<double>(notes.size());
    // With no periods the one slot is the whole width, which avoids dividing by zero.
    const double slot = periods.empty() ? plot_width : plot_width / static_cast<double>(periods.size());
    // Maps a cost to y: zero on the axis and top_micros on the plot's top edge, since SVG y grows
    // downwards.
    auto y_of = [&](double micros) { return axis_y - micros / top_micros * kPlotHeight; };

    std::string out;
    out.reserve(4096 + periods.size() * 256);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) + "\" height=\"" + num(height) +
           "\" viewBox=\"0 0 " + num(width) + " " + num(height) +
           "\" font-family=\"sans-serif\" font-size=\"12\" fill=\"#222\">\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
    std::string title = report.chart_by_month  ? "Cost per month by tool"
                        : report.chart_by_week ? "Cost per week by tool"
                                               : "Cost per day by tool";
    title += options.utc ? " (UTC)" : " (local time)";
    out += "<text x=\"" + num(kLeft) + "\" y=\"32\" font-size=\"18\" font-weight=\"bold\">";
    append_xml_text(out, title);
    out += "</text>\n";

    // Horizontal grid and the cost axis.
    out += "<g stroke=\"#ddd\">\n";
    for (std::uint64_t i = 1; i <= ticks; ++i) {
        const std::string y = num(y_of(static_cast<double>(i * step)));
        out += "<line x1=\"" + num(kLeft) + "\" y1=\"" + y + "\" x2=\"" + num(kLeft + plot_width) + "\" y2=\"" + y +
               "\"/>\n";
    }
    out += "</g>\n<g text-anchor=\"end\">\n";
    // Labels include zero; the +4 lowers each one so its text lines up with its gridline.
    for (std::uint64_t i = 0; i <= ticks; ++i) {
        out += "<text x=\"" + num(kLeft - 8) + "\" y=\"" + num(y_of(static_cast<double>(i * step)) + 4) + "\">" +
               dollars(i * step) + "</text>\n";
    }
    out += "</g>\n";
    out += "<text transform=\"translate(18 " + num(kTop + kPlotHeight / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">Cost (US dollars)</text>\n";

    // The bars, one stack per period, tools bottom-up in the legend's order.
    out += "<g>\n";
    for (std::size_t i = 0; i < periods.size(); ++i) {
        // A period with no bar keeps its empty slot, so gaps in time stay gaps on the axis.
        const auto bar = report.chart.find(periods[i]);
        if (bar == report.chart.end()) continue;
        const std::string label = period_label(report, periods[i]);
        const double x = kLeft + slot * static_cast<double>(i) + slot * 0.1;
        double base = 0;
        // Segments stack upward from base in the tools' order, and zero-cost ones are skipped;
        // e.g. costs 3 and 5 span 0 to 3 and 3 to 8, each rect's height being the y distance from
        // base to the new top.
        for (const std::string_view tool : tools) {
            const auto segment = bar->second.find(tool);
            if (segment == bar->second.end() || segment->second == 0) continue;
            const double micros = static_cast<double>(segment->second);
            const double y = y_of(base + micros);
            out += "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(slot * 0.8) + "\" height=\"" +
                   num(y_of(base) - y) + "\" fill=\"" + std::string(tool_colour(tool)) + "\"><title>";
            append_xml_text(out, label + " " + std::string(tool) + " $" + exact_dollars(segment->second));
            out += "</title></rect>\n";
            base += micros;
        }
    }
    out += "</g>\n";

    // The time axis: at most about fifteen labels, slanted.
    out += "<g stroke=\"#222\">\n<line x1=\"" + num(kLeft) + "\" y1=\"" + num(axis_y) + "\" x2=\"" +
           num(kLeft + plot_width) + "\" y2=\"" + num(axis_y) + "\"/>\n<line x1=\"" + num(kLeft) + "\" y1=\"" +
           num(kTop) + "\" x2=\"" + num(kLeft) + "\" y2=\"" + num(axis_y) + "\"/>\n</g>\n";
    // Labels every n-th period so that at most 15 show; e.g. 31 days give (31+14)/15 = 3,
    // labelling 0, 3, …, 30, which is 11 labels.
    const std::size_t every = std::max<std::size_t>(1, (periods.size() + 14) / 15);
    out += "<g text-anchor=\"end\" font-size=\"11\">\n";
    for (std::size_t i = 0; i < periods.size(); i += every) {
        // Tick and label sit at the slot's centre; end-anchored and rotated, the label hangs down
        // and left of its tick.
        const double x = kLeft + slot * (static_cast<double>(i) + 0.5);
        out += "<line x1=\"" + num(x) + "\" y1=\"" + num(axis_y) + "\" x2=\"" + num(x) + "\" y2=\"" + num(axis_y + 5) +
               "\" stroke=\"#222\"/>\n";
        out += "<text transform=\"translate(" + num(x + 4) + " " + num(axis_y + 16) + ") rotate(-40)\">" +
               period_label(report, periods[i]) + "</text>\n";
    }
    out += "</g>\n";
    std::string axis_title = report.chart_by_month ? "Month" : report.chart_by_week ? "Week" : "Day";
    axis_title += options.utc ? " (UTC)" : " (local time)";
    out += "<text x=\"" + num(kLeft + plot_width / 2) + "\" y=\"" + num(axis_y + 84) + "\" text-anchor=\"middle\">" +
           axis_title + "</text>\n";
    if (periods.empty() || tools.empty()) {
        out += "<text x=\"" + num(kLeft + plot_width / 2) + "\" y=\"" + num(kTop + kPlotHeight / 2) +
               "\" text-anchor=\"middle\" fill=\"#777\">No priced usage in this period</text>\n";
    }

    // Legend.
    const double legend_x = kLeft + plot_width + 30;
    out += "<g>\n";
    // Legend rows are 20 apart in the order the bars stack, so the first entry is the bottom
    // segment.
    for (std::size_t i = 0; i < tools.size(); ++i) {
        const double y = kTop + 20.0 * static_cast<double>(i);
        out += "<rect x=\"" + num(legend_x) + "\" y=\"" + num(y) + "\" width=\"12\" height=\"12\" fill=\"" +
               std::string(tool_colour(tools[i])) + "\"/>\n<text x=\"" + num(legend_x + 18) + "\" y=\"" +
               num(y + 10.5) + "\">";
        append_xml_text(out, tools[i]);
        out += "</text>\n";
    }
    out += "</g>\n";

    // Notes sit under the axis title, 18 apart, inside the height reserved for them.
    for (std::size_t i = 0; i < notes.size(); ++i) {
        out += "<text x=\"" + num(kLeft) + "\" y=\"" + num(axis_y + 108 + 18.0 * static_cast<double>(i)) +
               "\" fill=\"#a15c00\">";
        append_xml_text(out, notes[i]);
        out += "</text>\n";
    }
    out += "</svg>\n";
    return out;
}

}  // namespace vela_report

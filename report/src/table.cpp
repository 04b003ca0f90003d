/*
 * Lays the report out as fixed-width text. Label and count cells are built as strings first, and
 * column widths come from the titles, the rows and the totals row. Only then is each line padded,
 * with colour codes wrapped around the text so they never count towards a width. The notes follow
 * after one blank line.
 */
#include "table.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <vector>

#include "terminal_style.hpp"
#include "text_format.hpp"

namespace vela_report {

namespace {

struct Cell {
    std::string text;
    std::string_view colour;  // empty: none
};

struct Column {
    std::string_view title;
    bool right = true;
};

// Appends the count cells, then the unpriced and cost cells, each yellow when some events are
// unpriced or when events exist with no price at all.
void add_counts(std::vector<Cell>& cells, const Totals& t) {
    for (const std::uint64_t n : {t.input, t.output, t.cache_read, t.cache_write, t.reasoning, t.events}) {
        cells.push_back({with_separators(n), {}});
    }
    cells.push_back({unpriced_text(t), t.unpriced_events == 0 ? std::string_view() : kYellow});
    cells.push_back({cost_text(t), t.events != 0 && !t.any_priced() ? kYellow : std::string_view()});
}

std::string title_of(const ReportOptions& options) {
    std::string title(view_text(options.view).title);
    title += options.utc ? " (UTC)" : " (local time)";
    if (options.since) title += ", from " + format_day(*options.since);
    if (options.until) title += ", until " + format_day(*options.until);
    return title;
}

// Codes wrap the text only when colour is on and one is given; the reset keeps colour out of the
// padding.
void append_styled(std::string& out, std::string_view text, std::string_view colour, bool use_colour) {
    if (use_colour && !colour.empty()) {
        out += colour;
        out += text;
        out += kReset;
    } else {
        out += text;
    }
}

}  // namespace

// A pipe or file makes isatty return 0, so colour is off there.
bool colour_wanted(int fd, const char* no_color) { return no_color == nullptr && ::isatty(fd) == 1; }

std::string render_table(const Report& report, const ReportOptions& options, TableStyle style) {
    std::vector<Column> columns{{view_text(report.view).column, false}};
    if (report.view == View::sessions) {
        for (const std::string_view title : kSessionColumns) columns.push_back({title, false});
    }
    if (report.view == View::weekly) columns.push_back({"From", false});
    // The totals row needs this many cells before its counts so that they line up with the rows'
    // counts.
    const std::size_t label_columns = columns.size();
    for (const std::string_view title : kCountColumns) columns.push_back({title});

    std::vector<std::vector<Cell>> lines;
    for (const Row& row : report.rows) {
        std::vector<Cell> cells;
        if (report.view == View::sessions) {
            // The digest's first twelve digits tell sessions apart in practice.
            cells.push_back({row.key.substr(0, 12), {}});
            cells.push_back({std::string(row.tool), {}});
            cells.push_back({minute_text(row.first_ms, options.utc), {}});
            cells.push_back({minute_text(row.last_ms, options.utc), {}});
        } else {
            cells.push_back({row.key, {}});
        }
        if (report.view == View::weekly) cells.push_back({format_day(row.period), {}});
        add_counts(cells, row.totals);
        lines.push_back(std::move(cells));
    }
    // "Total" fills the first label column and resize adds empty cells for the rest; e.g. the
    // weekly view gets "Total" and an empty From cell.
    std::vector<Cell> total_cells{{"Total", {}}};
    total_cells.resize(label_columns);
    add_counts(total_cells, report.totals);

    std::vector<std::size_t> widths(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) widths[i] = columns[i].title.size();
    for (const auto* cells : {&total_cells}) {
        for (std::size_t i = 0; i < cells->size(); ++i) widths[i] = std::max(widths[i], (*cells)[i].text.size());
    }
    for (const auto& cells : lines) {
        for (std::size_t i = 0; i < cells.size(); ++i) widths[i] = std::max(widths[i], cells[i].text.size());
    }

    std::string out;
    append_styled(out, title_of(options), kBold, style.colour);
    out += "\n\n";
    // With no rows there is no header or totals, but the notes still follow.
    if (report.rows.empty()) {
        out += "No usage events.\n";
    } else {
        auto append_line = [&](const std::vector<Cell>& cells, bool bold) {
            std::string line;
            for (std::size_t i = 0; i < cells.size(); ++i) {
                const std::string& text = cells[i].text;
                // Padding is the width minus the plain text's length; right columns pad before the
                // text, left ones after, except the last cell, so lines end without spaces.
                const std::string pad(widths[i] - text.size(), ' ');
                if (i != 0) line += "  ";
                if (columns[i].right) line += pad;
                // On bold lines uncoloured cells turn bold, but a cell's warning colour wins.
                append_styled(line, text, bold && cells[i].colour.empty() ? kBold : cells[i].colour, style.colour);
                if (!columns[i].right && i + 1 != cells.size()) line += pad;
            }
            out += line;
            out += '\n';
        };
        std::vector<Cell> header;
        for (const Column& c : columns) header.push_back({std::string(c.title), {}});
        append_line(header, true);
        // Widths plus two-space gaps; e.g. widths 5, 8 and 6 give 19 + 4 = 23 dashes.
        std::size_t rule = 2 * (columns.size() - 1);
        for (const std::size_t w : widths) rule += w;
        out += std::string(rule, '-') + '\n';
        for (const auto& cells : lines) append_line(cells, false);
        out += std::string(rule, '-') + '\n';
        append_line(total_cells, true);
    }

    const Notes notes = notes_of(report);
    bool first_note = true;
    // Empty notes are skipped; only the first one shown gets a blank line before it.
    auto note = [&](const std::string& text, std::string_view colour) {
        if (text.empty()) return;
        if (first_note) out += '\n';
        first_note = false;
        append_styled(out, text, colour, style.colour);
        out += '\n';
    };
    note(notes.unpriced, kYellow);
    note(notes.failed, kRed);
    note(notes.partial, kYellow);
    note(notes.truncated, kYellow);
    return out;
}

}  // namespace vela_report

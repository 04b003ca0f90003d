/*
 * Builds the watch screen as lines: a heading, the refresh and failure lines, notes for each
 * source, then up to three tables laid out to the width. Each table is a set of cells with a drop
 * rank for each column; lay_out picks the columns that fit, pads them and marks the header and
 * total in bold. fit then replaces unprintable bytes, cuts each line to the width and adds its
 * colour. render_watch keeps only the first `height` lines, so the tables at the end are the first
 * to be lost on a short terminal.
 */
#include "watch_screen.hpp"

#include <algorithm>

#include "notes.hpp"
#include "table.hpp"
#include "terminal_style.hpp"
#include "text_format.hpp"

namespace vela_report {

namespace {

// The colour is kept apart from the text so that fit can cut the text first; the SGR bytes are
// added afterwards and never count toward the width.
struct Line {
    std::string text;
    std::string_view colour;  // empty: none
};

// A table that fits by leaving columns out: the one with the highest `drop`
// goes first; columns with drop 0 always stay.
struct Column {
    std::string_view title;
    bool right;
    int drop;
};

struct Table {
    std::vector<Column> columns;
    std::vector<std::vector<std::string>> rows;
    bool total = false;  // the last row is a total, under a rule
    bool header = true;
};

std::vector<Line> lay_out(const Table& table, int width) {
    std::vector<std::size_t> widths(table.columns.size());
    for (std::size_t i = 0; i < widths.size(); ++i) {
        // Each column is as wide as its widest cell, or as its title when the header is shown.
        widths[i] = table.header ? table.columns[i].title.size() : 0;
        for (const auto& row : table.rows) widths[i] = std::max(widths[i], row[i].size());
    }
    std::vector<bool> shown(widths.size(), true);
    auto line_width = [&] {
        std::size_t sum = 0, count = 0;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            // Two spaces go between shown columns and none before the first: shown widths of 4, 6
            // and 5 give 4 + 2 + 6 + 2 + 5 = 19.
            if (shown[i]) sum += widths[i] + (count++ == 0 ? 0 : 2);
        }
        return sum;
    };
    // Each pass hides the shown column with the highest drop; on a tie the leftmost stays chosen,
    // because only a strictly higher drop replaces it. In today_table the order is the tokens'
    // Change (5), the events' Change (4), Tokens (3), Events (2) and then the cost's Change (1).
    while (line_width() > static_cast<std::size_t>(width)) {
        std::size_t worst = widths.size();
        for (std::size_t i = 0; i < widths.size(); ++i) {
            if (shown[i] && table.columns[i].drop > 0 &&
                (worst == widths.size() || table.columns[i].drop > table.columns[worst].drop)) {
                worst = i;
            }
        }
        // Only columns with drop 0 are left, and they are still too wide; fit cuts the lines
        // later.
        if (worst == widths.size()) break;  // the rest is cut
        shown[worst] = false;
    }
    auto text_of = [&](const std::vector<std::string>& cells) {
        std::string text;
        bool first = true;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (!shown[i]) continue;
            if (!first) text += "  ";
            first = false;
            // Every width is at least as large as any cell in its column, so the padding is never
            // negative; right-aligned cells take their padding in front.
            const std::string pad(widths[i] - cells[i].size(), ' ');
            text += table.columns[i].right ? pad + cells[i] : cells[i] + pad;
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    };
    std::vector<Line> lines;
    if (table.header) {
        std::vector<std::string> titles;
        for (const Column& c : table.columns) titles.emplace_back(c.title);
        lines.push_back({text_of(titles), kBold});
    }
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const bool total = table.total && r + 1 == table.rows.size();
        // The rule is as wide as the shown columns, measured after any columns have been dropped.
        if (total) lines.push_back({std::string(line_width(), '-'), {}});
        lines.push_back({text_of(table.rows[r]), total ? kBold : std::string_view()});
    }
    return lines;
}

// Sums input, output and cache reads and writes through Totals::add, so the sum stops at 2^64 - 1
// like every other total; reasoning is not added.
std::uint64_t tokens_of(const Totals& t) {
    Totals sum;
    for (const std::uint64_t n : {t.input, t.output, t.cache_read, t.cache_write}) sum.add(Totals{.input = n});
    return sum.input;
}

// The signed change from `before` to `now`, as "+1,234", "-$0.50"; empty when none.
std::string change_text(std::uint64_t now, std::uint64_t before, bool money) {
    // An unchanged figure gives an empty cell, which leaves its Change column blank.
    if (now == before) return "";
    const std::uint64_t by = now > before ? now - before : before - now;
    // For example, a cost of 1,500,000 micros now against 2,000,000 before gives a difference of
    // 500,000 and the text "-$0.50".
    return (now > before ? "+" : "-") + (money ? dollars(by) : with_separators(by));
}

std::string clock_text(std::int64_t ms, bool utc, bool seconds) {
    const LocalTime t = day_of(ms, utc);
    char buf[16];
    if (seconds) {
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    } else {
        std::snprintf(buf, sizeof buf, "%02d:%02d", t.hour, t.minute);
    }
    return buf;
}

// Today by tool, and the change of each figure since the screen was opened.
Table today_table(const Report& today, const Report& opened) {
    Table table{.columns = {{"Tool", false, 0},
                            {"Cost", true, 0},
                            {"Change", true, 1},
                            {"Events", true, 2},
                            {"Change", true, 4},
                            {"Tokens", true, 3},
                            {"Change", true, 5}},
                .total = true};
    auto add = [&](const std::string& label, const Totals& now, const Totals& before) {
        table.rows.push_back({label, cost_text(now), change_text(now.cost_micros, before.cost_micros, true),
                              with_separators(now.events), change_text(now.events, before.events, false),
                              with_separators(tokens_of(now)), change_text(tokens_of(now), tokens_of(before), false)});
    };
    for (const Row& row : today.rows) {
        // A tool with no row when the screen opened is compared with zero totals, so all of its
        // figures show as change. A tool that was in the opened report but is not in today's gets
        // no row, though it still counts in the Total's change.
        const auto was =
            std::find_if(opened.rows.begin(), opened.rows.end(), [&](const Row& r) { return r.key == row.key; });
        add(row.key, row.totals, was == opened.rows.end() ? Totals{} : was->totals);
    }
    add("Total", today.totals, opened.totals);
    return table;
}

Table recent_table(const LiveFigures& live) {
    Table table{.columns = {{"", false, 0}, {"Cost", true, 0}, {"Events", true, 2}, {"Per hour", true, 1}}};
    for (const auto& [label, hours, totals] :
         {std::tuple{"Last hour", 1u, &live.last_hour}, std::tuple{"Last 5 hours", 5u, &live.last_five_hours}}) {
        table.rows.push_back({label, cost_text(*totals), with_separators(totals->events),
                              totals->any_priced() ? dollars(totals->cost_micros / hours) + "/h" : "-"});
    }
    return table;
}

Table sessions_table(const std::vector<Row>& sessions, bool utc) {
    Table table{
        .columns = {
            {"Session", false, 0}, {"Tool", false, 1}, {"Last", false, 3}, {"Events", true, 2}, {"Cost", true, 0}}};
    for (const Row& row : sessions) {
        // The digest's first twelve digits tell sessions apart in practice.
        table.rows.push_back({row.key.substr(0, 12), row.tool, clock_text(row.last_ms, utc, false),
                              with_separators(row.totals.events), cost_text(row.totals)});
    }
    return table;
}

// Printable ASCII only, at most `width` columns, in its colour.
std::string fit(const Line& line, int width, bool colour) {
    // The cut comes before the colour is added, so width limits only the visible text; a negative
    // width gives an empty line.
    std::string text = line.text.substr(0, static_cast<std::size_t>(std::max(width, 0)));
    for (char& c : text) {
        // Bytes from 0x80 up fall outside this range whether char is signed or unsigned, so they
        // also become '?'.
        if (c < 0x20 || c > 0x7e) c = '?';
    }
    // An empty line gets no colour sequence, so a spacer line stays empty.
    if (!colour || line.colour.empty() || text.empty()) return text;
    return std::string(line.colour) + text + std::string(kReset);
}

}  // namespace

std::vector<std::string> render_watch(const WatchScreen& screen, int width, int height, bool colour) {
    std::vector<Line> lines;
    const LiveFigures* live = screen.figures ? &*screen.figures : nullptr;
    const std::string zone = screen.utc ? " (UTC)" : " (local time)";
    lines.push_back({live ? "Usage today, " + format_day(live->today) + zone : "Usage today" + zone, kBold});
    const std::string every = "every " + std::to_string(screen.interval_seconds) + " s";
    // An opened_ms of 0 means there is no baseline from this day, so changes count from the day's
    // start.
    lines.push_back(
        {live ? "Refreshed " + clock_text(screen.refreshed_ms, screen.utc, true) + ", " + every + "; changes since " +
                    (screen.opened_ms == 0 ? "the day began" : clock_text(screen.opened_ms, screen.utc, true)) +
                    ". q quits."
              : "Reading the agents' usage, then " + every + ". q quits.",
         {}});
    if (!screen.failure.empty()) {
        lines.push_back(
            {"The refresh at " + clock_text(screen.failed_ms, screen.utc, true) + " failed: " + screen.failure, kRed});
    }
    if (live) {
        // The report's notes, a line for each source that failed or was read in
        // part, so that a narrow terminal cuts none of them out of another's line.
        Report one;
        for (const SourceOutcome& source : live->today_by_tool.sources) {
            one.sources = {source};
            const Notes notes = notes_of(one);
            if (!notes.failed.empty()) lines.push_back({notes.failed, kRed});
            if (!notes.partial.empty()) lines.push_back({notes.partial, kYellow});
        }
        // The unpriced note comes from the whole report, so it appears once rather than once for
        // each source.
        const Notes notes = notes_of(live->today_by_tool);
        if (!notes.unpriced.empty()) lines.push_back({notes.unpriced, kYellow});
        lines.push_back({});
        if (live->today_by_tool.rows.empty()) {
            lines.push_back({"No usage events today.", {}});
        } else {
            for (Line& line : lay_out(today_table(live->today_by_tool, screen.opened), width)) {
                lines.push_back(std::move(line));
            }
        }
        lines.push_back({});
        for (Line& line : lay_out(recent_table(*live), width)) lines.push_back(std::move(line));
        if (!live->sessions.empty()) {
            lines.push_back({});
            lines.push_back({"Today's costliest sessions", kBold});
            for (Line& line : lay_out(sessions_table(live->sessions, screen.utc), width)) {
                lines.push_back(std::move(line));
            }
        }
    }
    std::vector<std::string> out;
    // Lines past the height are dropped, so a negative or zero height gives no lines.
    for (std::size_t i = 0; i < lines.size() && i < static_cast<std::size_t>(std::max(height, 0)); ++i) {
        out.push_back(fit(lines[i], width, colour));
    }
    return out;
}

}  // namespace vela_report

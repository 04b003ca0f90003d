/*
 * Writes a report as one JSON object whose keys are in alphabetical order at every level: rows,
 * since, sources, timeZone, totals, truncated, until, view at the top, and likewise inside each
 * row and the totals. A row's other keys fall between its totals' keys, so append_totals writes
 * the members up to events, and append_totals_tail writes those from input on, with the row's key
 * and a session's last time placed between. Strings use the reader's own escaping.
 */
#include "json_report.hpp"

#include "json_string.hpp"

namespace vela_report {

namespace {

// Strings are escaped exactly as the reader escapes them.
using vela::append_json_string;

// costMicros is null when no event in the totals was priced, which tells it apart from a real cost
// of zero.
void append_totals(std::string& out, const Totals& t) {
    out += "\"cacheRead\":" + std::to_string(t.cache_read);
    out += ",\"cacheWrite\":" + std::to_string(t.cache_write);
    out += ",\"costMicros\":";
    out += t.any_priced() ? std::to_string(t.cost_micros) : "null";
    out += ",\"events\":" + std::to_string(t.events);
}

// The members after "events", from "input" on; `between` is written after
// "input" (the keys that sort between "input" and "output").
void append_totals_tail(std::string& out, const Totals& t, std::string_view between = {}) {
    // For a session row, `between` holds "key" and then "last", which keeps input, key, last and
    // output in order.
    out += ",\"input\":" + std::to_string(t.input);
    out += between;
    out += ",\"output\":" + std::to_string(t.output);
    out += ",\"reasoning\":" + std::to_string(t.reasoning);
}

// An unset date bound is written as null.
void append_day_or_null(std::string& out, const std::optional<DayKey>& day) {
    if (day) {
        append_json_string(out, format_day(*day));
    } else {
        out += "null";
    }
}

}  // namespace

std::string render_json(const Report& report, const ReportOptions& options) {
    const bool sessions = report.view == View::sessions;
    std::string out = "{\"rows\":[";
    for (std::size_t i = 0; i < report.rows.size(); ++i) {
        const Row& row = report.rows[i];
        if (i != 0) out += ',';
        out += '{';
        append_totals(out, row.totals);
        if (sessions) {
            // A session row adds first, last and tool; a weekly row adds from, the day of its
            // period.
            out += ",\"first\":";
            append_json_string(out, row.first_at);
        }
        if (report.view == View::weekly) {
            out += ",\"from\":";
            append_json_string(out, format_day(row.period));
        }
        std::string between = ",\"key\":";
        append_json_string(between, row.key);
        if (sessions) {
            between += ",\"last\":";
            append_json_string(between, row.last_at);
        }
        append_totals_tail(out, row.totals, between);
        if (sessions) {
            out += ",\"tool\":";
            append_json_string(out, row.tool);
        }
        // unpricedEvents sorts last alphabetically and closes the row.
        out += ",\"unpricedEvents\":" + std::to_string(row.totals.unpriced_events) + '}';
    }
    out += "],\"since\":";
    append_day_or_null(out, options.since);
    out += ",\"sources\":[";
    for (std::size_t i = 0; i < report.sources.size(); ++i) {
        const SourceOutcome& s = report.sources[i];
        if (i != 0) out += ',';
        out += "{\"events\":" + std::to_string(s.events) + ",\"skipped\":" + std::to_string(s.skipped) + ",\"status\":";
        append_json_string(out, s.status);
        out += ",\"tool\":";
        append_json_string(out, s.tool);
        out += '}';
    }
    out += "],\"timeZone\":";
    out += options.utc ? "\"UTC\"" : "\"local\"";
    out += ",\"totals\":{";
    append_totals(out, report.totals);
    // The totals object has no key, so nothing goes between input and output.
    append_totals_tail(out, report.totals);
    out += ",\"unpricedEvents\":" + std::to_string(report.totals.unpriced_events) + '}';
    out += ",\"truncated\":";
    out += report.truncated ? "true" : "false";
    out += ",\"until\":";
    append_day_or_null(out, options.until);
    out += ",\"view\":";
    append_json_string(out, view_text(report.view).name);
    out += "}\n";
    return out;
}

}  // namespace vela_report

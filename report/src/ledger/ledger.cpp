/*
 * Opens a ledger store chosen by its location and holds the pieces of ledger.hpp that do not
 * depend on the store: a default totals_each that asks totals() once for each grouping, a run's
 * failed tools, and the time zone rule. zone_spans samples localtime_r over the stored time range
 * once, so zone_day, and stores that evaluate the same rule in SQL, need no time zone data.
 */
#include "ledger.hpp"

#include <time.h>

#include <algorithm>

#include "event_time.hpp"
#include "postgres_ledger.hpp"
#include "sqlite_ledger.hpp"

namespace vela_report {

namespace {

// The zone's UTC offset in milliseconds at a second; UTC when the time cannot
// be converted (day_of then counts in UTC too).
std::int64_t offset_at(std::int64_t second) {
    const time_t t = static_cast<time_t>(second);
    struct tm parts {};
    if (localtime_r(&t, &parts) == nullptr) return 0;
    // tm_gmtoff is in seconds east of UTC, so UTC+2 gives 7,200,000 ms.
    return static_cast<std::int64_t>(parts.tm_gmtoff) * 1000;
}

}  // namespace

std::expected<std::vector<std::vector<GroupRow>>, std::string> Ledger::totals_each(
    const LedgerQuery& query, std::span<const unsigned> groupings) {
    std::vector<std::vector<GroupRow>> each;
    // One copy of the query, with group_by overwritten for each grouping; the first grouping that
    // fails ends the call and drops the rows already summed.
    LedgerQuery one = query;
    for (const unsigned group_by : groupings) {
        one.group_by = group_by;
        auto rows = totals(one);
        if (!rows) return std::unexpected(rows.error());
        each.push_back(std::move(*rows));
    }
    return each;
}

bool is_postgres_location(std::string_view location) {
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

LedgerResult open_ledger(const std::string& location) {
    if (is_postgres_location(location)) return open_postgres_ledger(location);
    return open_sqlite_ledger(location);
}

LedgerResult open_scratch_ledger() { return open_sqlite_ledger(""); }

std::set<std::string, std::less<>> failed_tools(const ClosingLine& run) {
    std::set<std::string, std::less<>> failed;
    for (const SourceOutcome& source : run.sources) {
        if (source.status == "error") failed.insert(source.tool);
    }
    return failed;
}

std::int64_t zone_day(std::int64_t at_ms, const std::vector<ZoneSpan>& zone) {
    std::int64_t offset = 0;
    if (!zone.empty()) {
        auto after = std::upper_bound(zone.begin(), zone.end(), at_ms,
                                      [](std::int64_t t, const ZoneSpan& span) { return t < span.from_ms; });
        // upper_bound finds the first span that starts after at_ms, so the span before it applies,
        // and a time before every span takes the first span's offset. With spans {0: +3600000,
        // 1000: 0}, at_ms 999 gets +3600000 and at_ms 1000 gets 0.
        offset = (after == zone.begin() ? after : std::prev(after))->offset_ms;
    }
    // floor_div keeps days right before 1970: at_ms -1 at offset 0 falls on day -1, not day 0.
    return floor_div(at_ms + offset, 86'400'000);
}

std::vector<ZoneSpan> zone_spans(bool utc, const std::optional<TimeRange>& range) {
    if (utc || !range) return {};
    // Offsets change rarely (twice a year at most in practice): step a day at a
    // time and find each change to the second by halving.
    constexpr std::int64_t kStep = 86'400;
    std::int64_t second = floor_div(range->first_ms, 1000);
    const std::int64_t last = floor_div(range->last_ms, 1000);
    std::vector<ZoneSpan> spans{{.from_ms = range->first_ms, .offset_ms = offset_at(second)}};
    while (second < last) {
        const std::int64_t next = std::min(second + kStep, last);
        if (offset_at(next) != spans.back().offset_ms) {
            // Invariant: offset_at(same) is the current offset and offset_at(changed) is not.
            // Halving one day's step ends within 17 probes, with changed the first second of the
            // new offset.
            std::int64_t same = second, changed = next;
            while (changed - same > 1) {
                const std::int64_t mid = same + (changed - same) / 2;
                (offset_at(mid) == spans.back().offset_ms ? same : changed) = mid;
            }
            spans.push_back({.from_ms = changed * 1000, .offset_ms = offset_at(changed)});
        }
        second = next;
    }
    return spans;
}

}  // namespace vela_report

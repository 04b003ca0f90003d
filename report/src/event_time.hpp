#pragma once
// The reader's event times ("at": "2025-01-02T03:04:05.6Z") and the calendar
// days and months they fall on, in UTC or in the local time zone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vela_report {

// Milliseconds since the Unix epoch of an "at" text exactly as the reader writes
// it (four-digit year or "-00" and four digits, fraction of one to three digits
// without trailing zeros, "Z"); nullopt for any other text.
std::optional<std::int64_t> parse_event_time(std::string_view text);

// The "at" text the reader writes for an instant: parse_event_time's inverse.
std::string format_event_time(std::int64_t ms);

// A calendar day as one sortable number: year * 10000 + month * 100 + day.
using DayKey = std::int64_t;

// Days since 1970-01-01 of a proleptic Gregorian date, and the day of such a count.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);
DayKey day_key_from_days(std::int64_t days);

// Division rounded towards minus infinity (b > 0).
std::int64_t floor_div(std::int64_t a, std::int64_t b);

struct LocalTime {
    DayKey day;
    std::int32_t hour;
    std::int32_t minute;
    std::int32_t second;
};

// The day and time of day of an instant in UTC or, when `utc` is false, in the
// local time zone (the TZ environment variable, else the system's zone).
LocalTime day_of(std::int64_t ms, bool utc);

inline DayKey month_of(DayKey day) { return day / 100; }

// Weeks as ISO 8601 counts them: Monday to Sunday, numbered in the year that
// holds their Thursday, so that 2024-12-30 starts 2025-W01. A week is keyed by
// the day of its Monday.
DayKey week_of(DayKey day);
// "2025-W01" for the week that `monday` starts.
std::string format_week(DayKey monday);

// "YYYY-MM-DD" for a day, "YYYY-MM" for a month (day / 100).
std::string format_day(DayKey day);
std::string format_month(DayKey month);

// A day given on the command line ("YYYY-MM-DD", a real date); nullopt otherwise.
std::optional<DayKey> parse_day(std::string_view text);

// The day, week and month after, for filling gaps on a chart's axis.
DayKey next_day(DayKey day);
DayKey next_week(DayKey monday);
DayKey next_month(DayKey month);

}  // namespace vela_report

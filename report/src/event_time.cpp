/*
 * Converts between calendar dates, day counts since 1970-01-01 and millisecond instants. It also
 * parses and formats event times of the fixed form YYYY-MM-DDTHH:MM:SS[.fff]Z, writing a negative
 * year as "-00" plus four digits. Days travel as DayKey, year*10000 + month*100 + day. Week
 * arithmetic goes through the day count, while next_day and next_month step the key directly.
 * parse_event_time accepts exactly the spelling format_event_time writes, so a time written by one
 * is read back by the other.
 */
#include "event_time.hpp"

#include <time.h>

#include <cstdio>

namespace vela_report {

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

// `count` decimal digits at `text[at]`, or -1.
std::int64_t digits(std::string_view text, std::size_t at, std::size_t count) {
    // An out-of-range request returns -1 like a non-digit, so callers need no bounds check.
    if (at + count > text.size()) return -1;
    std::int64_t value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// For example, 2025, 3, 1 gives 20250301.
DayKey key_of(std::int64_t year, std::int64_t month, std::int64_t day) { return year * 10000 + month * 100 + day; }

bool leap(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

std::int64_t month_length(std::int64_t year, std::int64_t month) {
    static constexpr std::int64_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Indexing with month - 1 needs month 1 to 12, which real_date checks before calling.
    return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

bool real_date(std::int64_t year, std::int64_t month, std::int64_t day) {
    return month >= 1 && month <= 12 && day >= 1 && day <= month_length(year, month);
}

}  // namespace

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    // C++ division truncates toward zero, and this rounds down instead: floor_div(-1, 1000) is -1,
    // not 0.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Gregorian calendar in 400-year eras of 146,097 days, years counted from March
// so that the leap day is the last day of a year.
std::int64_t days_from_civil(std::int64_t civil_year, std::int64_t month, std::int64_t day) {
    // January and February belong to the previous year counted from March.
    const std::int64_t year = civil_year - (month <= 2 ? 1 : 0);
    const std::int64_t era = floor_div(year, 400);
    const std::int64_t year_of_era = year - era * 400;
    // Days since March 1: month 3, day 1 gives 0, and month 1, day 1 gives (153*10+2)/5 = 306.
    const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    // Subtracting 719468 makes 1970-01-01 day 0: year 1969, era 4, year_of_era 369 and day_of_year
    // 306 sum to exactly 719468.
    return era * 146'097 + year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year - 719'468;
}

DayKey day_key_from_days(std::int64_t days) {
    const std::int64_t shifted = days + 719'468;
    const std::int64_t era = floor_div(shifted, 146'097);
    const std::int64_t day_of_era = shifted - era * 146'097;
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t march_month = (5 * day_of_year + 2) / 153;
    const std::int64_t month = march_month < 10 ? march_month + 3 : march_month - 9;
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    // Inverts the day-of-year formula of days_from_civil to get the day of the month.
    return key_of(year, month, day_of_year - (153 * march_month + 2) / 5 + 1);
}

std::optional<std::int64_t> parse_event_time(std::string_view text) {
    std::size_t pos = 0;
    bool negative = false;
    // A leading "-00" marks a negative year given by the four digits that follow.
    if (text.starts_with("-00")) {
        negative = true;
        pos = 3;
    }
    const std::int64_t year_digits = digits(text, pos, 4);
    if (year_digits < 0) return std::nullopt;
    const std::int64_t year = negative ? -year_digits : year_digits;
    pos += 4;
    // "-MM-DDTHH:MM:SS"
    if (text.size() < pos + 15 || text[pos] != '-' || text[pos + 3] != '-' || text[pos + 6] != 'T' ||
        text[pos + 9] != ':' || text[pos + 12] != ':') {
        return std::nullopt;
    }
    const std::int64_t month = digits(text, pos + 1, 2), day = digits(text, pos + 4, 2);
    const std::int64_t hour = digits(text, pos + 7, 2), minute = digits(text, pos + 10, 2);
    const std::int64_t second = digits(text, pos + 13, 2);
    if (month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    if (!real_date(year, month, day)) return std::nullopt;
    pos += 15;
    std::int64_t millis = 0;
    if (pos < text.size() && text[pos] == '.') {
        std::size_t count = 0;
        ++pos;
        while (pos < text.size() && count < 3 && text[pos] >= '0' && text[pos] <= '9') {
            millis = millis * 10 + (text[pos] - '0');
            ++pos;
            ++count;
        }
        // One to three digits, the last not a zero.
        if (count == 0 || text[pos - 1] == '0') return std::nullopt;
        // Scales to milliseconds: ".5" reads as 5 and becomes 500.
        for (; count < 3; ++count) millis *= 10;
    }
    // The text must end in exactly one 'Z', so offsets and trailing characters are rejected.
    if (pos + 1 != text.size() || text[pos] != 'Z') return std::nullopt;
    return days_from_civil(year, month, day) * kMsPerDay + ((hour * 60 + minute) * 60 + second) * 1000 + millis;
}

std::string format_event_time(std::int64_t ms) {
    // Floor division keeps the fraction positive for instants before 1970: -1 ms becomes second -1
    // plus 999 ms, "1969-12-31T23:59:59.999Z".
    const std::int64_t seconds = floor_div(ms, 1000);
    const std::int64_t days = floor_div(seconds, 86'400);
    const std::int64_t in_day = seconds - days * 86'400;
    const DayKey day = day_key_from_days(days);
    // Floors a negative key to its year: key_of(-1, 1, 1) is -9899, which gives year -1 and
    // month_day 101.
    const std::int64_t year = floor_div(day, 10'000);
    const std::int64_t month_day = day - year * 10'000;
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%s%04lld-%02lld-%02lldT%02lld:%02lld:%02lld", year < 0 ? "-00" : "",
                          static_cast<long long>(year < 0 ? -year : year), static_cast<long long>(month_day / 100),
                          static_cast<long long>(month_day % 100), static_cast<long long>(in_day / 3600),
                          static_cast<long long>(in_day / 60 % 60), static_cast<long long>(in_day % 60));
    std::string out(buf, static_cast<std::size_t>(n));
    if (const std::int64_t millis = ms - seconds * 1000; millis != 0) {
        // Adding 1000 pads to three digits: 50 ms gives "1050", then "050", and after trimming
        // "05".
        std::string fraction = std::to_string(1000 + millis).substr(1);
        while (fraction.back() == '0') fraction.pop_back();
        out += '.' + fraction;
    }
    out += 'Z';
    return out;
}

LocalTime day_of(std::int64_t ms, bool utc) {
    const std::int64_t seconds = floor_div(ms, 1000);
    // Uses the C library's local time unless utc is set, and falls back to UTC arithmetic if
    // localtime_r fails.
    if (!utc) {
        const time_t t = static_cast<time_t>(seconds);
        struct tm parts {};
        if (localtime_r(&t, &parts) != nullptr) {
            // tm_year counts from 1900 and tm_mon from 0.
            return {key_of(std::int64_t{parts.tm_year} + 1900, parts.tm_mon + 1, parts.tm_mday), parts.tm_hour,
                    parts.tm_min, parts.tm_sec};
        }
    }
    const std::int64_t days = floor_div(seconds, 86'400);
    const std::int64_t in_day = seconds - days * 86'400;
    return {day_key_from_days(days), static_cast<std::int32_t>(in_day / 3600),
            static_cast<std::int32_t>(in_day / 60 % 60), static_cast<std::int32_t>(in_day % 60)};
}

std::string format_day(DayKey day) {
    char buf[32];
    const std::int64_t year = day / 10000;  // sign carried by the year
    const auto rest = static_cast<int>((day < 0 ? -day : day) % 10000);
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d", static_cast<long long>(year), rest / 100, rest % 100);
    return buf;
}

std::string format_month(DayKey month) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld-%02d", static_cast<long long>(month / 100),
                  static_cast<int>((month < 0 ? -month : month) % 100));
    return buf;
}

std::optional<DayKey> parse_day(std::string_view text) {
    // Only the exact ten-character form with a four-digit non-negative year is read.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const std::int64_t year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    if (year < 0 || month < 0 || day < 0) return std::nullopt;
    if (!real_date(year, month, day)) return std::nullopt;
    return key_of(year, month, day);
}

DayKey next_day(DayKey day) {
    const std::int64_t year = day / 10000;
    const std::int64_t month = day / 100 % 100;
    // Steps within the month, else to the first of the next month or next year.
    if (day % 100 < month_length(year, month)) return day + 1;
    return month < 12 ? key_of(year, month + 1, 1) : key_of(year + 1, 1, 1);
}

namespace {

std::int64_t days_of(DayKey day) {
    const std::int64_t year = floor_div(day, 10000);
    const std::int64_t month_day = day - year * 10000;
    return days_from_civil(year, month_day / 100, month_day % 100);
}

}  // namespace

// 1970-01-01 was a Thursday: three days after a Monday.
DayKey week_of(DayKey day) {
    const std::int64_t days = days_of(day);
    // days + 3 counts from the Monday 1969-12-29, so its floor modulo 7 is the number of days
    // since the latest Monday. Day 0, a Thursday, gives 3 and steps back to 1969-12-29.
    return day_key_from_days(days - (days + 3 - floor_div(days + 3, 7) * 7));
}

std::string format_week(DayKey monday) {
    // The week's year is that of its Thursday, and week 1 holds that year's first Thursday. For
    // the Monday 2025-03-03, the Thursday lies 64 days after January 1, so the label is 2025-W10.
    const std::int64_t thursday = days_of(monday) + 3;
    const std::int64_t year = floor_div(day_key_from_days(thursday), 10000);
    const std::int64_t week = (thursday - days_from_civil(year, 1, 1)) / 7 + 1;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04lld-W%02lld", static_cast<long long>(year), static_cast<long long>(week));
    return buf;
}

DayKey next_week(DayKey monday) { return day_key_from_days(days_of(monday) + 7); }

// Month keys are year*100 + month, so 202512 steps to 202601.
DayKey next_month(DayKey month) { return month % 100 < 12 ? month + 1 : (month / 100 + 1) * 100 + 1; }

}  // namespace vela_report

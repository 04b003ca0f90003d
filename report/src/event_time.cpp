#include "event_time.hpp"

#include <time.h>

#include <cstdio>

#include "meterly_core/date_utils.hpp"

namespace vela_report {

namespace {

namespace du = meterly_core::date_utils;

constexpr std::int64_t kMsPerDay = 86'400'000;

// `count` decimal digits at `text[at]`, or -1.
std::int64_t digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return -1;
    std::int64_t value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

DayKey key_of(std::int64_t year, std::int64_t month, std::int64_t day) { return year * 10000 + month * 100 + day; }

DayKey key_of(const du::CivilDate& date) { return key_of(date.year, date.month, date.day); }

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

std::optional<std::int64_t> parse_event_time(std::string_view text) {
    std::size_t pos = 0;
    bool negative = false;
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
    const auto date = du::IsoDate::from_ymd(static_cast<std::int32_t>(year), static_cast<std::uint32_t>(month),
                                            static_cast<std::uint32_t>(day));
    if (!date) return std::nullopt;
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
        for (; count < 3; ++count) millis *= 10;
    }
    if (pos + 1 != text.size() || text[pos] != 'Z') return std::nullopt;
    return du::IsoDate::days_since_epoch(*date) * kMsPerDay + ((hour * 60 + minute) * 60 + second) * 1000 + millis;
}

LocalTime day_of(std::int64_t ms, bool utc) {
    const std::int64_t seconds = floor_div(ms, 1000);
    if (!utc) {
        const time_t t = static_cast<time_t>(seconds);
        struct tm parts {};
        if (localtime_r(&t, &parts) != nullptr) {
            return {key_of(std::int64_t{parts.tm_year} + 1900, parts.tm_mon + 1, parts.tm_mday), parts.tm_hour,
                    parts.tm_min};
        }
    }
    const std::int64_t days = floor_div(seconds, 86'400);
    const std::int64_t in_day = seconds - days * 86'400;
    return {key_of(du::civil_from_days(days)), static_cast<std::int32_t>(in_day / 3600),
            static_cast<std::int32_t>(in_day / 60 % 60)};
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
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const std::int64_t year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    if (year < 0 || month < 0 || day < 0) return std::nullopt;
    if (!du::IsoDate::from_ymd(static_cast<std::int32_t>(year), static_cast<std::uint32_t>(month),
                               static_cast<std::uint32_t>(day))) {
        return std::nullopt;
    }
    return key_of(year, month, day);
}

DayKey next_day(DayKey day) {
    const std::int64_t year = day / 10000;
    const auto month = static_cast<std::uint32_t>(day / 100 % 100);
    const auto d = static_cast<std::uint32_t>(day % 100);
    if (d < du::days_in_month(year, month)) return day + 1;
    return month < 12 ? key_of(year, month + 1, 1) : key_of(year + 1, 1, 1);
}

DayKey next_month(DayKey month) { return month % 100 < 12 ? month + 1 : (month / 100 + 1) * 100 + 1; }

}  // namespace vela_report

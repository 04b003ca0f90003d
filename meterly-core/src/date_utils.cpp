/*
 * Converts between civil dates, epoch milliseconds and RFC 3339 text in UTC. Parsing goes from
 * parse_ts_timestamp through the field checks to IsoDate::from_ymd and days_since_epoch. It then
 * scales days to milliseconds and subtracts the zone offset, checking each multiply and add for
 * overflow. Formatting runs the other way: utc_parts floors milliseconds into days and time of
 * day, civil_from_days turns days back into year, month and day, and format_rfc3339_millis writes
 * them with a fixed millisecond fraction and a Z. Both day conversions count years from March, so
 * a leap day falls at the end of the counted year.
 */
#include "meterly_core/date_utils.hpp"

#include <chrono>
#include <limits>

namespace meterly_core::date_utils {

namespace {

constexpr std::int64_t kMsPerDay = 86400000;

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Value of `count` ASCII digits starting at `pos`; the caller checked them.
std::int32_t digits_value(std::string_view text, std::size_t pos, std::size_t count) noexcept {
    // There is no sign or overflow check; callers pass at most four digits, so the value stays
    // below 10000.
    std::int32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = value * 10 + (text[pos + i] - '0');
    return value;
}

// Returns true when a + b does not fit in int64; out then holds the wrapped sum, which callers
// discard.
bool add_overflows(std::int64_t a, std::int64_t b, std::int64_t& out) noexcept {
    return __builtin_add_overflow(a, b, &out);
}

}  // namespace

// Gregorian rule: 2000 and 1996 are leap years, 1900 is not. The C++ remainder keeps a negative
// sign, but only zero is tested, so negative years follow the same rule.
bool is_leap_year(std::int64_t year) noexcept { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Returns 0 for a month outside 1..12, so a day check against it rejects every day.
std::uint32_t days_in_month(std::int64_t year, std::uint32_t month) noexcept {
    static constexpr std::uint32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    if (month == 2 && is_leap_year(year)) return 29;
    return kDays[month - 1];
}

// The month is checked first so that days_in_month is only asked about real months; day 0 and a 30
// February both give nullopt.
std::optional<IsoDate> IsoDate::from_ymd(std::int32_t year, std::uint32_t month, std::uint32_t day) {
    if (month < 1 || month > 12) return std::nullopt;
    if (day < 1 || day > days_in_month(year, month)) return std::nullopt;
    return IsoDate(year, month, day);
}

std::int64_t IsoDate::days_since_epoch(const IsoDate& date) {
    // Years counted from March, in 400-year eras of 146,097 days.
    std::int64_t y = static_cast<std::int64_t>(date.year_) - (date.month_ <= 2 ? 1 : 0);
    // Floor division by 400, so year -1 falls in era -1 rather than era 0; yoe below is then
    // always 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t m = date.month_;
    // Day of the March-based year, 0 for 1 March; (153*mp+2)/5 gives the days before month mp. For
    // example, January has mp 10 and 306 days before it.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + date.day_ - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For the epoch's first day, y is 1969, era 4, yoe 369, doy 306 and doe 135080;
    // 4*146097+135080 is 719468, so the subtraction makes that day 0.
    return era * 146097 + doe - 719468;
}

// Inverse of days_since_epoch: day 0 gives back year 1970, month 1, day 1.
CivilDate civil_from_days(std::int64_t days) noexcept {
    const std::int64_t z = days + 719468;
    // Floor division, so negative day counts land in the era before.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Year of era 0..399. The three subtractions remove the leap days so that dividing by 365
    // lands on the right year, including an era's last day (doe 146096), which would otherwise
    // read as year 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp 0 is March and 11 is February.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February were counted at the end of the March-based year, so they belong to the
    // next calendar year.
    return CivilDate{y + (m <= 2 ? 1 : 0), static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(d)};
}

// Minutes east of UTC: "Z" gives 0, "+05:30" gives 330 and "-08:00" gives -480. Only the exact
// six-character ±HH:MM form is accepted; a lowercase z or a missing colon gives nullopt.
std::optional<std::int32_t> parse_timezone_offset(std::string_view text) {
    if (text == "Z") return 0;
    if (text.size() != 6) return std::nullopt;
    if (text[0] != '+' && text[0] != '-') return std::nullopt;
    if (!is_digit(text[1]) || !is_digit(text[2]) || text[3] != ':' || !is_digit(text[4]) || !is_digit(text[5]))
        return std::nullopt;
    const std::int32_t hours = digits_value(text, 1, 2);
    const std::int32_t minutes = digits_value(text, 4, 2);
    if (hours > 23 || minutes > 59) return std::nullopt;
    const std::int32_t total = hours * 60 + minutes;
    return text[0] == '-' ? -total : total;
}

// Expects YYYY-MM-DDTHH:MM:SS, an optional fraction after a dot, then a zone for
// parse_timezone_offset. Fractions of 6 or 9 digits pass only with up_to_nanos, and only their
// first three digits count, without rounding: .123456 gives 123 ms.
std::optional<TimestampMs> parse_ts_timestamp(std::string_view text, SecondFraction fraction) {
    // Nineteen fixed characters plus at least one for the zone, so text[19] below is in range.
    if (text.size() < 20) return std::nullopt;
    std::int64_t millis = 0;
    std::string_view zone = text.substr(19);
    if (text[19] == '.') {
        std::size_t digits = 0;
        while (20 + digits < text.size() && is_digit(text[20 + digits])) ++digits;
        const bool allowed = digits == 3 || (fraction == SecondFraction::up_to_nanos && (digits == 6 || digits == 9));
        if (!allowed) return std::nullopt;
        millis = digits_value(text, 20, 3);
        zone = text.substr(20 + digits);
    }
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') return std::nullopt;
    for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
        if (!is_digit(text[i])) return std::nullopt;
    }
    const std::int32_t hour = digits_value(text, 11, 2);
    const std::int32_t minute = digits_value(text, 14, 2);
    const std::int32_t second = digits_value(text, 17, 2);
    // Hour 24 and a leap second of 60 are rejected.
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const auto offset = parse_timezone_offset(zone);
    if (!offset) return std::nullopt;
    const auto date = IsoDate::from_ymd(digits_value(text, 0, 4), static_cast<std::uint32_t>(digits_value(text, 5, 2)),
                                        static_cast<std::uint32_t>(digits_value(text, 8, 2)));
    if (!date) return std::nullopt;

    std::int64_t result = 0;
    std::int64_t day_ms = 0;
    if (__builtin_mul_overflow(IsoDate::days_since_epoch(*date), kMsPerDay, &day_ms)) return std::nullopt;
    // The offset is subtracted to reach UTC: 12:00:00 at +02:00 gives 43,200,000 - 7,200,000 =
    // 36,000,000 ms into the day. The result may be negative, moving the instant into the previous
    // day.
    const std::int64_t time_ms = static_cast<std::int64_t>(hour) * 3600000 + minute * 60000 + second * 1000 + millis -
                                 static_cast<std::int64_t>(*offset) * 60000;
    if (add_overflows(day_ms, time_ms, result)) return std::nullopt;
    return result;
}

UtcParts utc_parts(TimestampMs ms) noexcept {
    // Floor division, so that -1 is the last millisecond of 1969-12-31.
    std::int64_t secs = ms / 1000;
    std::int64_t millis = ms % 1000;
    if (millis < 0) {
        millis += 1000;
        secs -= 1;
    }
    // With ms = -1, millis becomes 999 and secs -1; then sod becomes 86399 and days -1, giving
    // 23:59:59.999 of the day before day 0.
    std::int64_t days = secs / 86400;
    std::int64_t sod = secs % 86400;
    if (sod < 0) {
        sod += 86400;
        days -= 1;
    }
    return UtcParts{civil_from_days(days), static_cast<std::uint32_t>(sod / 3600),
                    static_cast<std::uint32_t>(sod / 60 % 60), static_cast<std::uint32_t>(sod % 60),
                    static_cast<std::uint32_t>(millis)};
}

// Always ends in a three-digit fraction and a Z; for example, 0 gives 1970-01-01T00:00:00.000Z.
std::string format_rfc3339_millis(TimestampMs ms) {
    const UtcParts parts = utc_parts(ms);
    const CivilDate& date = parts.date;
    std::string out;
    out.reserve(24);
    {
        // Year zero-padded to at least four characters, a minus sign counting as one.
        std::string year = std::to_string(date.year < 0 ? -date.year : date.year);
        // Year 5 becomes 0005, year -5 becomes -005, and year 12345 is written in full.
        const std::size_t width = date.year < 0 ? 3 : 4;
        if (date.year < 0) out.push_back('-');
        if (year.size() < width) out.append(width - year.size(), '0');
        out += year;
    }
    // Writes v as two digits; every value passed here is below 100.
    const auto two = [&out](std::int64_t v) {
        out.push_back(static_cast<char>('0' + v / 10));
        out.push_back(static_cast<char>('0' + v % 10));
    };
    out.push_back('-');
    two(date.month);
    out.push_back('-');
    two(date.day);
    out.push_back('T');
    two(parts.hour);
    out.push_back(':');
    two(parts.minute);
    out.push_back(':');
    two(parts.second);
    out.push_back('.');
    // Writes the hundreds digit, then the last two: 45 ms gives 045.
    out.push_back(static_cast<char>('0' + parts.millisecond / 100));
    two(parts.millisecond % 100);
    out.push_back('Z');
    return out;
}

// Values above kEpochSecondsUpTo are taken as milliseconds already. Any other value, negatives
// included, is taken as seconds and multiplied by 1000, giving nullopt when that overflows.
std::optional<TimestampMs> seconds_or_millis_to_ms(std::int64_t n) noexcept {
    if (n > kEpochSecondsUpTo) return n;
    TimestampMs ms = 0;
    if (__builtin_mul_overflow(n, TimestampMs{1000}, &ms)) return std::nullopt;
    return ms;
}

// Uses the same threshold for doubles, without an overflow check.
double seconds_or_millis_to_ms(double n) noexcept {
    return n > static_cast<double>(kEpochSecondsUpTo) ? n : n * 1000.0;
}

TimestampMs utc_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock set before the epoch reads as 0, so the result is never negative.
    if (ms < 0) return 0;
    return static_cast<TimestampMs>(ms);
}

}  // namespace meterly_core::date_utils

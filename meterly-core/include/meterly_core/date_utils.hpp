#pragma once
// Instants as milliseconds since the Unix epoch (UTC), and their RFC 3339 forms.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace meterly_core::date_utils {

using TimestampMs = std::int64_t;

// A real proleptic Gregorian calendar date; only from_ymd makes one.
class IsoDate {
public:
    static std::optional<IsoDate> from_ymd(std::int32_t year, std::uint32_t month, std::uint32_t day);
    static std::int64_t days_since_epoch(const IsoDate& date);

    std::int32_t year() const noexcept { return year_; }
    std::uint32_t month() const noexcept { return month_; }
    std::uint32_t day() const noexcept { return day_; }

private:
    IsoDate(std::int32_t y, std::uint32_t m, std::uint32_t d) : year_(y), month_(m), day_(d) {}
    std::int32_t year_;
    std::uint32_t month_;
    std::uint32_t day_;
};

bool is_leap_year(std::int64_t year) noexcept;
std::uint32_t days_in_month(std::int64_t year, std::uint32_t month) noexcept;

// Civil date of a day count from 1970-01-01 (inverse of days_since_epoch).
struct CivilDate {
    std::int64_t year;
    std::uint32_t month;
    std::uint32_t day;
};
CivilDate civil_from_days(std::int64_t days) noexcept;

// An instant split into its UTC calendar date and time of day.
struct UtcParts {
    CivilDate date;
    std::uint32_t hour;
    std::uint32_t minute;
    std::uint32_t second;
    std::uint32_t millisecond;
};
UtcParts utc_parts(TimestampMs ms) noexcept;

// "Z" or "+HH:MM"/"-HH:MM": minutes east of UTC.
std::optional<std::int32_t> parse_timezone_offset(std::string_view text);

// The fractions of a second a time may carry.
enum class SecondFraction {
    millis,       // none or exactly three digits
    up_to_nanos,  // none, three, six or nine digits, read to the millisecond (further digits dropped)
};

// Strict RFC 3339: "YYYY-MM-DDTHH:MM:SS", the fraction `fraction` allows, then
// "Z" or "+HH:MM"/"-HH:MM". With millis exactly the 20, 24, 25 and 29 byte
// shapes; up_to_nanos adds the 27, 30, 32 and 35 byte ones.
std::optional<TimestampMs> parse_ts_timestamp(std::string_view text, SecondFraction fraction = SecondFraction::millis);

// A bare number since the epoch that some agents write in seconds and others
// in milliseconds: up to and including 10^12 it is seconds (10^12 seconds is
// the year 33658), above it milliseconds (10^12 milliseconds is 2001-09-09).
inline constexpr std::int64_t kEpochSecondsUpTo = 1'000'000'000'000;

// That number as milliseconds; none when seconds overflow the millisecond range.
std::optional<TimestampMs> seconds_or_millis_to_ms(std::int64_t n) noexcept;
// The same rule for a fractional number.
double seconds_or_millis_to_ms(double n) noexcept;

// Always "YYYY-MM-DDTHH:MM:SS.mmmZ" for years 0-9999.
std::string format_rfc3339_millis(TimestampMs ms);

TimestampMs utc_now();

}  // namespace meterly_core::date_utils

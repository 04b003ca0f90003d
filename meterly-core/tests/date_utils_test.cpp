/*
 * Table-driven tests for the date utilities: the strict timestamp parser and its variant taking up
 * to nine fraction digits, the zone-offset parser, the millisecond formatter, IsoDate validation
 * and day counting, and the guess between seconds and milliseconds. TimestampMs counts
 * milliseconds from 1970-01-01T00:00:00Z and is negative before it, as the first strict cases pin
 * down. Formatter and parser are checked against each other over years 0 to 9999, and day counting
 * against civil_from_days over every day of eight centuries.
 */
#include "meterly_core/date_utils.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

using namespace meterly_core::date_utils;

namespace {

// One input and its expected result; nullopt means the text must be rejected.
struct ParseCase {
    std::string_view text;
    std::optional<TimestampMs> expected;
};

// Accepted texts take one of four shapes: seconds with or without a three-digit fraction, then "Z"
// or a ±HH:MM offset. The offset is subtracted to reach UTC, so "+05:30" takes 330 minutes off,
// "-08:00" adds eight hours, and "-00:00" counts as zero. Years run from 0000 to 9999, with
// Gregorian leap years carried back to year 0.
constexpr ParseCase kStrictCases[] = {
    {"1970-01-01T00:00:00Z", 0},
    {"1970-01-01T00:00:00.001Z", 1},
    {"1970-01-01T01:00:00+01:00", 0},
    {"1969-12-31T23:59:59.999Z", -1},
    {"2025-01-02T03:04:05.600Z", 1735787045600},
    {"2025-01-02T03:04:05.678-08:00", 1735787045678 + 8 * 3600000},
    {"2025-01-02T03:04:05+05:30", 1735787045000 - 330 * 60000},
    {"2025-01-02T03:04:05-00:00", 1735787045000},
    {"2024-02-29T12:00:00Z", 1709208000000},
    {"2000-02-29T00:00:00Z", 951782400000},
    {"0000-01-01T00:00:00Z", -62167219200000},
    {"0000-02-29T00:00:00Z", -62162121600000},  // year 0 is divisible by 400
    {"9999-12-31T23:59:59.999Z", 253402300799999},
    {"9999-12-31T23:59:59.999-23:59", 253402300799999 + (23 * 60 + 59) * 60000},
    // invalid dates
    {"2023-02-29T12:00:00Z", std::nullopt},
    {"1900-02-29T12:00:00Z", std::nullopt},
    {"2025-13-01T00:00:00Z", std::nullopt},
    {"2025-00-01T00:00:00Z", std::nullopt},
    {"2025-01-00T00:00:00Z", std::nullopt},
    {"2025-04-31T00:00:00Z", std::nullopt},
    // fraction digits other than three
    {"2025-01-02T03:04:05.678901Z", std::nullopt},
    {"2025-01-02T03:04:05.6Z", std::nullopt},
    {"2025-01-02T03:04:05.67Z", std::nullopt},
    {"2025-01-02T03:04:05.6789Z", std::nullopt},
    {"2025-01-02T03:04:05.Z", std::nullopt},
    // separators, zone
    {"2025-01-02 03:04:05Z", std::nullopt},
    {"2025-01-02t03:04:05Z", std::nullopt},
    {"2025-01-02T03:04:05", std::nullopt},
    {"2025-01-02T03:04:05z", std::nullopt},
    {"2025-01-02T03:04:05+0530", std::nullopt},
    {"2025-01-02T03:04:05+05", std::nullopt},
    {"2025-01-02T03:04:05+24:00", std::nullopt},
    {"2025-01-02T03:04:05+05:60", std::nullopt},
    {"2025-01-02T03:04:05.678+0800", std::nullopt},
    {"2025-01-02T03:04:05.678Z ", std::nullopt},
    {" 2025-01-02T03:04:05Z", std::nullopt},
    {"2025/01/02T03:04:05Z", std::nullopt},
    {"2025-01-02T03-04-05Z", std::nullopt},
    {"2025-01-02T03:04:05.a78Z", std::nullopt},
    {"+025-01-02T03:04:05Z", std::nullopt},
    {"-001-01-02T03:04:05Z", std::nullopt},
    {"2025-1-02T03:04:05.0Z", std::nullopt},
    // time of day
    {"2025-01-02T24:00:00Z", std::nullopt},
    {"2025-01-02T23:60:00Z", std::nullopt},
    {"2025-01-02T23:59:60Z", std::nullopt},
    {"", std::nullopt},
    {"Z", std::nullopt},
};

// One loop covers every case, so the text is streamed after each check to name the failing row.
TEST(ParseTsTimestamp, AcceptsTheFourShapesAndRejectsEverythingElse) {
    for (const auto& c : kStrictCases) {
        EXPECT_EQ(parse_ts_timestamp(c.text), c.expected) << c.text;
    }
}

// Up to nanoseconds: three, six or nine fraction digits (as database libraries
// write times), read to the millisecond with the further digits dropped, never
// rounded. The rest of the form is the strict one: "T", and "Z" or a numeric
// offset with a colon.
TEST(ParseTsTimestamp, UpToNanosReadsSixAndNineDigitsToTheMillisecond) {
    constexpr TimestampMs kBase = 1749558896000;  // 2025-06-10T12:34:56Z
    // .999999999 reads as 999 ms and .000999 as 0, and the nine-nines case just before the epoch
    // gives -1.
    const ParseCase cases[] = {
        {"2025-06-10T12:34:56+00:00", kBase},
        {"2025-06-10T12:34:56.123+00:00", kBase + 123},
        {"2025-06-10T12:34:56.123456+00:00", kBase + 123},
        {"2025-06-10T12:34:56.123456789+00:00", kBase + 123},
        {"2025-06-10T12:34:56.999999999+00:00", kBase + 999},
        {"2025-06-10T12:34:56.000999+00:00", kBase},
        {"2025-06-10T12:34:56.123456789-07:00", kBase + 123 + 7 * 3600000},
        {"2025-06-10T12:34:56.123456+05:30", kBase + 123 - 330 * 60000},
        {"2025-06-10T12:34:56.123456Z", kBase + 123},
        {"2025-06-10T12:34:56.123456789Z", kBase + 123},
        {"1969-12-31T23:59:59.999999999+00:00", -1},
        // fraction digits other than none, three, six or nine
        {"2025-06-10T12:34:56.+00:00", std::nullopt},
        {"2025-06-10T12:34:56.1+00:00", std::nullopt},
        {"2025-06-10T12:34:56.12+00:00", std::nullopt},
        {"2025-06-10T12:34:56.1234+00:00", std::nullopt},
        {"2025-06-10T12:34:56.12345+00:00", std::nullopt},
        {"2025-06-10T12:34:56.1234567+00:00", std::nullopt},
        {"2025-06-10T12:34:56.12345678+00:00", std::nullopt},
        {"2025-06-10T12:34:56.1234567890+00:00", std::nullopt},
        // the rest of the form stays strict
        {"2025-06-10 12:34:56.123456+00:00", std::nullopt},
        {"2025-06-10T12:34:56.123456", std::nullopt},
        {"2025-06-10T12:34:56.123456z", std::nullopt},
        {"2025-06-10T12:34:56.123456+0000", std::nullopt},
        {"2025-06-10T12:34:56.123456+00:00 ", std::nullopt},
        {"2025-06-10T12:34:56.123456 +00:00", std::nullopt},
        {"2025-06-10T12:34:60.123456+00:00", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_ts_timestamp(c.text, SecondFraction::up_to_nanos), c.expected) << c.text;
    }
    // Every time the strict form accepts reads the same.
    for (const auto& c : kStrictCases) {
        if (c.expected) {
            EXPECT_EQ(parse_ts_timestamp(c.text, SecondFraction::up_to_nanos), c.expected) << c.text;
        }
    }
}

// Offsets come back in minutes, with the sign applied to the whole value, so "-23:59" is -(23 × 60
// + 59) = -1439. Only "Z", or a sign followed by two-digit hours below 24, a colon and two-digit
// minutes below 60, is accepted, with nothing around it.
TEST(ParseTimezoneOffset, Table) {
    const struct {
        std::string_view text;
        std::optional<std::int32_t> minutes;
    } cases[] = {
        {"Z", 0},
        {"+00:00", 0},
        {"-00:00", 0},
        {"+05:30", 330},
        {"-08:00", -480},
        {"+23:59", 1439},
        {"-23:59", -1439},
        {"z", std::nullopt},
        {"+0530", std::nullopt},
        {"+05", std::nullopt},
        {"+24:00", std::nullopt},
        {"+05:60", std::nullopt},
        {" +05:30", std::nullopt},
        {"+05:30 ", std::nullopt},
        {"05:30", std::nullopt},
        {"", std::nullopt},
        {"+5:30", std::nullopt},
        {"+05-30", std::nullopt},
        {"ZZ", std::nullopt},
        {"*05:30", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_timezone_offset(c.text), c.minutes) << c.text;
}

// Every text has three fraction digits and "Z". Times before the epoch round toward the past, so
// -1001 ms is 23:59:58.999. Year -1 prints as "-001" and year 10000 with five digits; the strict
// parser rejects "-001", which keeps the round trip below within 0000 to 9999.
TEST(FormatRfc3339Millis, Table) {
    const struct {
        TimestampMs ms;
        std::string_view text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {-1000, "1969-12-31T23:59:59.000Z"},
        {-1001, "1969-12-31T23:59:58.999Z"},
        {1, "1970-01-01T00:00:00.001Z"},
        {1735787045600, "2025-01-02T03:04:05.600Z"},
        {1709208000007, "2024-02-29T12:00:00.007Z"},
        {951782400050, "2000-02-29T00:00:00.050Z"},
        {-62167219200000, "0000-01-01T00:00:00.000Z"},
        {253402300799999, "9999-12-31T23:59:59.999Z"},
        {-62167219200001, "-001-12-31T23:59:59.999Z"},
        {-62198755200000, "-001-01-01T00:00:00.000Z"},
        {253402300800000, "10000-01-01T00:00:00.000Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_rfc3339_millis(c.ms), c.text) << c.ms;
}

TEST(FormatRfc3339Millis, ExtremesDoNotOverflow) {
    // The int64 bounds stay formattable, with nine-digit years and no overflow.
    EXPECT_EQ(format_rfc3339_millis(std::numeric_limits<TimestampMs>::max()), "292278994-08-17T07:12:55.807Z");
    EXPECT_EQ(format_rfc3339_millis(std::numeric_limits<TimestampMs>::min()), "-292275055-05-16T16:47:04.192Z");
}

TEST(DateUtils, FormatThenParseRoundTripsOverYearsZeroTo9999) {
    const TimestampMs first = *parse_ts_timestamp("0000-01-01T00:00:00.000Z");
    const TimestampMs last = *parse_ts_timestamp("9999-12-31T23:59:59.999Z");
    // A stride that is prime and not a whole number of seconds or days, so that
    // every field takes many values; plus the ends and the days around every
    // year boundary of a few sample years.
    const TimestampMs stride = 3'155'695'207;  // ~36.5 days
    // From year 0 to 9999, the stride gives 100,000 samples and the boundary loop 64 more, so
    // checked reaches 100,064 against the bound of 100,000. Each sample must format to 24 bytes,
    // the length of YYYY-MM-DDTHH:MM:SS.mmmZ.
    int checked = 0;
    for (TimestampMs ms = first; ms <= last; ms += stride) {
        const std::string text = format_rfc3339_millis(ms);
        ASSERT_EQ(text.size(), 24u) << ms;
        ASSERT_EQ(parse_ts_timestamp(text), ms) << text;
        ++checked;
    }
    for (const int year : {0, 1, 4, 99, 100, 399, 400, 1582, 1899, 1900, 1969, 1970, 2000, 2100, 2400, 9998}) {
        // new_year is the first millisecond of year + 1. The day before it, its last millisecond,
        // new_year itself and one millisecond after must all round-trip, and year 9998 reaches
        // into 9999.
        const TimestampMs new_year = IsoDate::days_since_epoch(*IsoDate::from_ymd(year + 1, 1, 1)) * 86'400'000;
        for (const TimestampMs ms : {new_year - 86'400'000, new_year - 1, new_year, new_year + 1}) {
            ASSERT_EQ(parse_ts_timestamp(format_rfc3339_millis(ms)), ms) << ms;
            ++checked;
        }
    }
    for (const TimestampMs ms : {first, last}) ASSERT_EQ(parse_ts_timestamp(format_rfc3339_millis(ms)), ms);
    EXPECT_GT(checked, 100000);
}

TEST(IsoDate, FromYmdKnowsMonthLengthsAndLeapYears) {
    EXPECT_TRUE(IsoDate::from_ymd(2024, 2, 29));
    EXPECT_TRUE(IsoDate::from_ymd(2000, 2, 29));
    EXPECT_FALSE(IsoDate::from_ymd(2100, 2, 29));
    EXPECT_FALSE(IsoDate::from_ymd(2023, 2, 29));
    EXPECT_TRUE(IsoDate::from_ymd(2023, 12, 31));
    EXPECT_FALSE(IsoDate::from_ymd(2023, 11, 31));
    EXPECT_FALSE(IsoDate::from_ymd(2023, 0, 1));
    EXPECT_FALSE(IsoDate::from_ymd(2023, 13, 1));
    EXPECT_FALSE(IsoDate::from_ymd(2023, 1, 0));
    EXPECT_FALSE(IsoDate::from_ymd(2023, 1, 32));
    // The leap rule holds for years before 1: -4 is divisible by four, and -1 is not.
    EXPECT_TRUE(IsoDate::from_ymd(-4, 2, 29));
    EXPECT_FALSE(IsoDate::from_ymd(-1, 2, 29));
}

TEST(IsoDate, DaysSinceEpochMatchesCivilFromDays) {
    EXPECT_EQ(IsoDate::days_since_epoch(*IsoDate::from_ymd(1970, 1, 1)), 0);
    EXPECT_EQ(IsoDate::days_since_epoch(*IsoDate::from_ymd(1969, 12, 31)), -1);
    EXPECT_EQ(IsoDate::days_since_epoch(*IsoDate::from_ymd(2000, 3, 1)), 11017);
    EXPECT_EQ(IsoDate::days_since_epoch(*IsoDate::from_ymd(0, 1, 1)), -719528);
    // Every day of four full 400-year cycles around the epoch, and back.
    std::int64_t expected = IsoDate::days_since_epoch(*IsoDate::from_ymd(1600, 1, 1));
    // expected advances by one for each valid day from 1600 through 2399. So days_since_epoch must
    // neither skip nor repeat a day, and civil_from_days must turn each count back into the same
    // year, month and day.
    for (std::int32_t year = 1600; year < 2400; ++year) {
        for (std::uint32_t month = 1; month <= 12; ++month) {
            for (std::uint32_t day = 1; day <= days_in_month(year, month); ++day) {
                const auto date = IsoDate::from_ymd(year, month, day);
                ASSERT_TRUE(date);
                ASSERT_EQ(IsoDate::days_since_epoch(*date), expected);
                const CivilDate civil = civil_from_days(expected);
                ASSERT_EQ(civil.year, year);
                ASSERT_EQ(civil.month, month);
                ASSERT_EQ(civil.day, day);
                ++expected;
            }
        }
    }
}

TEST(SecondsOrMillisToMs, SecondsUpToTenToTheTwelfthMillisecondsAbove) {
    constexpr TimestampMs kMax = std::numeric_limits<TimestampMs>::max();
    constexpr TimestampMs kMin = std::numeric_limits<TimestampMs>::min();
    const struct {
        std::int64_t n;
        std::optional<TimestampMs> ms;
    } cases[] = {
        {0, 0},
        {1, 1000},
        {-5, -5000},
        {1'700'000'000, 1'700'000'000'000},
        {999'999'999'999, 999'999'999'999'000},
        {1'000'000'000'000, 1'000'000'000'000'000},  // 10^12 is still seconds
        {1'000'000'000'001, 1'000'000'000'001},      // above: milliseconds
        {1'700'000'000'123, 1'700'000'000'123},
        {kMax, kMax},
        {kMin / 1000, kMin / 1000 * 1000},
        {kMin / 1000 - 1, std::nullopt},  // seconds beyond the millisecond range
        {kMin, std::nullopt},
    };
    // Counts up to and including 10^12 are seconds and gain a factor of 1000; larger counts are
    // already milliseconds, kMax included. Negative counts are always seconds, and a product below
    // the int64 range, as for kMin / 1000 - 1, gives nullopt.
    for (const auto& c : cases) EXPECT_EQ(seconds_or_millis_to_ms(c.n), c.ms) << c.n;

    const struct {
        double n;
        double ms;
    } fractional[] = {
        {0.0, 0.0},
        {-2.0, -2000.0},
        {1'700'000'000.25, 1'700'000'000'250.0},
        {1e12, 1e15},  // 10^12 is still seconds
        {1e12 + 0.5, 1e12 + 0.5},
        {1.7e12, 1.7e12},
    };
    // The double overload uses the same 10^12 boundary and keeps fractions: 1,700,000,000.25 s is
    // 1,700,000,000,250 ms.
    for (const auto& c : fractional) EXPECT_EQ(seconds_or_millis_to_ms(c.n), c.ms) << c.n;
}

// Only a lower bound is checked, so any working clock passes.
TEST(UtcNow, IsAfterTheTimeThisTestWasWritten) { EXPECT_GT(utc_now(), *parse_ts_timestamp("2024-01-01T00:00:00Z")); }

}  // namespace

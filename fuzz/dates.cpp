// The date parsers of meterly-core (date_utils.hpp) on arbitrary text:
// parse_ts_timestamp and parse_timezone_offset never fault, and every instant
// they accept in years 0-9999 comes back from format_rfc3339_millis as text
// that parses to the same instant (and as the input itself when that was
// written in that form).
// The first eight bytes, as an instant, also go through the calendar helpers:
// a day count and its civil date convert back and forth.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "meterly_core/date_utils.hpp"

namespace {

using namespace meterly_core::date_utils;

// The civil date of a day count maps back to it (days within about +-2^40, far
// beyond any year the reader writes, so the arithmetic cannot overflow).
void check_days(std::int64_t days) {
    days %= std::int64_t{1} << 40;
    const CivilDate civil = civil_from_days(days);
    if (civil.month < 1 || civil.month > 12 || civil.day < 1 || civil.day > days_in_month(civil.year, civil.month)) {
        std::abort();
    }
    if (civil.year >= INT32_MIN && civil.year <= INT32_MAX) {
        const auto date = IsoDate::from_ymd(static_cast<std::int32_t>(civil.year), civil.month, civil.day);
        if (!date || IsoDate::days_since_epoch(*date) != days) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)parse_timezone_offset(text);
    if (const auto ms = parse_ts_timestamp(text);
        ms && utc_parts(*ms).date.year >= 0 && utc_parts(*ms).date.year <= 9999) {
        const std::string formatted = format_rfc3339_millis(*ms);
        if (parse_ts_timestamp(formatted) != ms) std::abort();
        if (text.size() == 24 && text.ends_with('Z') && formatted != text) std::abort();
    }
    if (size >= 8) {
        std::int64_t ms = 0;
        std::memcpy(&ms, data, sizeof ms);
        const UtcParts parts = utc_parts(ms);
        if (parts.hour > 23 || parts.minute > 59 || parts.second > 59 || parts.millisecond > 999) std::abort();
        (void)format_rfc3339_millis(ms);
        check_days(ms);
    }
    return 0;
}

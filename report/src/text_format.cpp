/*
 * Turns counts, millionths of a dollar, instants and text into the report's exact strings, all by
 * integer arithmetic, so no amount passes through floating point. The money and cell texts build
 * on with_separators, and minute_text builds on the day and clock split from event_time.hpp.
 */
#include "text_format.hpp"

#include "event_time.hpp"

namespace vela_report {

std::string with_separators(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits after it: in
        // "1234567" that is i = 1 and i = 4, with 6 and 3 digits left, which gives "1,234,567".
        if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

std::string dollars(std::uint64_t micros) {
    // Amounts from 1 to 4,999 would otherwise round to $0.00; zero is not caught here and gives
    // "$0.00".
    if (micros > 0 && micros < 5'000) return "<$0.01";
    // Worked example: 1,234,567,890 micros is 123,456 cents with 7,890 left over, which is at
    // least 5,000 and adds one cent, so 123,457 cents gives "$1,234.57".
    const std::uint64_t cents = micros / 10'000 + (micros % 10'000 >= 5'000 ? 1 : 0);
    const std::uint64_t rest = cents % 100;
    return "$" + with_separators(cents / 100) + "." + static_cast<char>('0' + rest / 10) +
           static_cast<char>('0' + rest % 10);
}

std::string exact_dollars(std::uint64_t micros) {
    std::string fraction = std::to_string(micros % 1'000'000);
    // Pads the remainder to six digits and then strips trailing zeros down to two: 1,500 becomes
    // "001500", then "0015", so the result is "0.0015". Zero keeps "00" and gives "0.00".
    fraction.insert(0, 6 - fraction.size(), '0');
    while (fraction.size() > 2 && fraction.back() == '0') fraction.pop_back();
    return std::to_string(micros / 1'000'000) + "." + fraction;
}

std::string unpriced_text(const Totals& totals) {
    return totals.unpriced_events == 0 ? "-" : with_separators(totals.unpriced_events);
}

std::string cost_text(const Totals& totals) {
    if (totals.events == 0) return "-";
    return totals.any_priced() ? dollars(totals.cost_micros) : "unpriced";
}

std::string minute_text(std::int64_t ms, bool utc) {
    const LocalTime t = day_of(ms, utc);
    std::string out = format_day(t.day);
    out += ' ';
    out.push_back(static_cast<char>('0' + t.hour / 10));
    out.push_back(static_cast<char>('0' + t.hour % 10));
    out += ':';
    out.push_back(static_cast<char>('0' + t.minute / 10));
    out.push_back(static_cast<char>('0' + t.minute % 10));
    return out;
}

void append_xml_text(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            // Quotes are escaped so that the text can also sit in a double-quoted attribute;
            // single quotes pass through unchanged.
            case '"':
                out += "&quot;";
                break;
            default:
                out.push_back(c);
        }
    }
}

}  // namespace vela_report

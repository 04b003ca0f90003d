#pragma once
// Exact texts for numbers and money: thousands separators, dollars from
// millionths, times to the minute, XML text.

#include <cstdint>
#include <string>
#include <string_view>

#include "totals.hpp"

namespace vela_report {

// 1234567 -> "1,234,567".
std::string with_separators(std::uint64_t value);

// Millionths of a dollar as dollars and cents, rounded half up: 1234567890 ->
// "$1,234.57"; a cost above zero that rounds to no cent is "<$0.01".
std::string dollars(std::uint64_t micros);

// Millionths as an exact decimal number of dollars, for the chart's tooltips:
// 1500 -> "0.0015".
std::string exact_dollars(std::uint64_t micros);

// A row's Unpriced and Cost cells as every view shows them: "-" for no
// unpriced event; "-" for no event, "unpriced" when no event has a price.
std::string unpriced_text(const Totals& totals);
std::string cost_text(const Totals& totals);

// An instant to the minute, "YYYY-MM-DD HH:MM", in UTC or local time.
std::string minute_text(std::int64_t ms, bool utc);

// Text for XML and HTML, in elements and in double-quoted attributes.
void append_xml_text(std::string& out, std::string_view text);

}  // namespace vela_report

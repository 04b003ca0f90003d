#pragma once
// Exact texts for numbers and money: thousands separators, dollars from
// millionths, XML text.

#include <cstdint>
#include <string>
#include <string_view>

namespace vela_report {

// 1234567 -> "1,234,567".
std::string with_separators(std::uint64_t value);

// Millionths of a dollar as dollars and cents, rounded half up: 1234567890 ->
// "$1,234.57"; a cost above zero that rounds to no cent is "<$0.01".
std::string dollars(std::uint64_t micros);

// Millionths as an exact decimal number of dollars, for the chart's tooltips:
// 1500 -> "0.0015".
std::string exact_dollars(std::uint64_t micros);

void append_xml_text(std::string& out, std::string_view text);

}  // namespace vela_report

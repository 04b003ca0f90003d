#pragma once
// What every chart of the cost per period and tool shares: the tools stacked
// in each bar and their order, the scale of the cost axis, and the periods
// along the time axis.

#include <cstdint>
#include <string_view>
#include <vector>

#include "aggregate.hpp"

namespace vela_report {

struct ChartScale {
    std::vector<std::string_view> tools;  // those with a cost, in the reader's order, others after by name
    std::uint64_t max_micros = 0;         // the tallest bar
    std::uint64_t step = 0;               // between two ticks of the cost axis
    std::uint64_t ticks = 1;              // ticks above zero; the axis ends at step * ticks
};

// The scale of the bars in `chart` (the views into it live as long as it does).
ChartScale chart_scale(const std::map<DayKey, std::map<std::string, std::uint64_t, std::less<>>>& chart);

// Periods on the axis: every day (week, month) from the first to the last, unless
// that would be more than ten years of bars; then only those with usage.
std::vector<DayKey> axis_periods(const Report& report);

}  // namespace vela_report

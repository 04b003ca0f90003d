/*
 * Lays out the chart that every output shares. chart_scale adds up each period's bar to find the
 * tallest and collects the tools with a nonzero cost, ordered by tool_rank and then name. It then
 * picks a 1-2-5 tick step and rounds the axis up to whole ticks. axis_periods fills in every
 * period between the first and last, falling back to the periods with data when that is too many
 * or when stepping misses the last key.
 */
#include "chart_layout.hpp"

#include <algorithm>

#include "tool_colours.hpp"

namespace vela_report {

namespace {

// A tick step of 1, 2 or 5 times a power of ten (at least one cent) giving at
// most five steps up to `max_micros`.
std::uint64_t tick_step(std::uint64_t max_micros) {
    for (std::uint64_t power = 10'000;; power *= 10) {
        for (const std::uint64_t factor : {1, 2, 5}) {
            const std::uint64_t step = power * factor;
            // Accepts the step when it gives fewer than five steps, or exactly five with no
            // remainder. For a tallest bar of 300000, the candidates give 30, 15 and 6 steps, and
            // then 100000 gives 3, so the step is 100000.
            if (max_micros / step < 5 || (max_micros / step == 5 && max_micros % step == 0)) return step;
        }
        // Stops before power * 10 could overflow.
        if (power > UINT64_MAX / 100) return power * 10;
    }
}

}  // namespace

ChartScale chart_scale(const std::map<DayKey, std::map<std::string, std::uint64_t, std::less<>>>& chart) {
    ChartScale scale;
    for (const auto& [period, bar] : chart) {
        std::uint64_t height = 0;
        for (const auto& [tool, micros] : bar) {
            height += micros;
            if (micros > 0 && std::find(scale.tools.begin(), scale.tools.end(), tool) == scale.tools.end()) {
                scale.tools.push_back(tool);
            }
        }
        scale.max_micros = std::max(scale.max_micros, height);
    }
    std::sort(scale.tools.begin(), scale.tools.end(), [](std::string_view a, std::string_view b) {
        const std::size_t ra = tool_rank(a), rb = tool_rank(b);
        return ra != rb ? ra < rb : a < b;
    });
    scale.step = tick_step(scale.max_micros);
    // Ceiling division with at least one tick, so an all-zero chart still has an axis.
    scale.ticks = std::max<std::uint64_t>(1, (scale.max_micros + scale.step - 1) / scale.step);
    return scale;
}

std::vector<DayKey> axis_periods(const Report& report) {
    std::vector<DayKey> periods;
    if (report.chart.empty()) return periods;
    constexpr std::size_t kMaxFilled = 3660;
    const DayKey first = report.chart.begin()->first, last = report.chart.rbegin()->first;
    // Walks one period at a time and stops once more than kMaxFilled have been collected.
    for (DayKey p = first; p <= last && periods.size() <= kMaxFilled; p = next_period(report, p)) {
        periods.push_back(p);
    }
    // When the walk overran the limit or never landed on the last key, the axis falls back to the
    // periods with data only.
    if (periods.size() > kMaxFilled || periods.back() != last) {
        periods.clear();
        for (const auto& [period, bar] : report.chart) periods.push_back(period);
    }
    return periods;
}

}  // namespace vela_report

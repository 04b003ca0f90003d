#pragma once
// The cost per day (or per week or month) as a stacked bar chart, one colour per tool,
// in one self-contained SVG document: title, axes with labelled ticks, a
// legend, and the report's notes (unpriced events, failed sources, truncation)
// under the plot. No scripts, fonts or images from elsewhere.

#include <string>

#include "aggregate.hpp"

namespace vela_report {

std::string render_svg(const Report& report, const ReportOptions& options);

}  // namespace vela_report

#pragma once
// The report as a text table for a person: aligned columns, thousands
// separators, a totals row, and under it what the reader's closing line says
// about failed, partly read and truncated sources.

#include <string>

#include "aggregate.hpp"

namespace vela_report {

struct TableStyle {
    bool colour = false;
};

// Colour only on a terminal, and never when NO_COLOR is set (to anything).
bool colour_wanted(int fd, const char* no_color);

std::string render_table(const Report& report, const ReportOptions& options, TableStyle style);

// The notes under the table, one per line, also used on the chart: unpriced
// events, failed and partly read sources, a truncated run.
struct Notes {
    std::string unpriced;
    std::string failed;
    std::string partial;
    std::string truncated;
};
Notes notes_of(const Report& report);

}  // namespace vela_report

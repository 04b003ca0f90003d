#pragma once
// The report as a text table for a person: aligned columns, thousands
// separators, a totals row, and under it what the reader's closing line says
// about failed, partly read and truncated sources.

#include <string>

#include "aggregate.hpp"
#include "notes.hpp"

namespace vela_report {

struct TableStyle {
    bool colour = false;
};

// Colour only on a terminal, and never when NO_COLOR is set (to anything).
bool colour_wanted(int fd, const char* no_color);

std::string render_table(const Report& report, const ReportOptions& options, TableStyle style);

}  // namespace vela_report

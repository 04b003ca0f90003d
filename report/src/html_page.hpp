#pragma once
// The overview as one self-contained HTML page: its styles, charts (inline SVG)
// and script are in the file, and it asks for nothing from the network (a
// Content-Security-Policy says so to the browser too). It reads well without
// script: the tables and charts are in the markup, and the script only sorts
// the tables by a clicked header and shows a bar's value on hover or focus
// (without it, the bar's title does). Light and dark follow the browser's
// prefers-color-scheme; at a phone's width the figures wrap, and the tables
// and charts scroll sideways (a chart starts at its right end, the latest
// days). Numbers read as in the terminal views; every text from the data is
// escaped, and none of it reaches the script or the styles.

#include <string>

#include "overview.hpp"

namespace vela_report {

std::string render_html(const Overview& page, const ReportOptions& options);

}  // namespace vela_report

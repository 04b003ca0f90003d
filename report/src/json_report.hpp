#pragma once
// The report as one JSON document (compact, keys in ascending order, a final
// newline). A cost is integer millionths of a dollar, null where no event of a
// row has a price.

#include <string>

#include "aggregate.hpp"

namespace vela_report {

std::string render_json(const Report& report, const ReportOptions& options);

}  // namespace vela_report

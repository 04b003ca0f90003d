#pragma once
// The gate for adapters' diagnostic lines.

#include <string>

#include "meterly_cli/types.hpp"

namespace meterly_core::logger {

// Writes the message and a newline to standard error only when options.debug is set.
void debug_log(const meterly_cli::types::SharedArgs& options, std::string message);

}  // namespace meterly_core::logger

/*
 * Writes a message plus a newline to stderr, but only when the shared options turn debug on.
 */
#include "meterly_core/logger.hpp"

#include <cstdio>

namespace meterly_core::logger {

void debug_log(const meterly_cli::types::SharedArgs& options, std::string message) {
    if (!options.debug) return;
    message.push_back('\n');
    std::fwrite(message.data(), 1, message.size(), stderr);
}

}  // namespace meterly_core::logger

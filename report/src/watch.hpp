#pragma once
// vela_usage_report watch: a screen that stays open and follows the usage.
// Every interval it runs the reader as the report does, records the run in the
// ledger (or a scratch one with --no-ledger) and shows what the ledger holds
// for today and the last hours (live_figures.hpp, watch_screen.hpp). A refresh
// runs to its end before the next one is due: refreshes never overlap, and one
// that took longer than the interval is followed by a whole interval's pause.
// A refresh that fails is said on the screen, which keeps the last figures; the
// next one tries again.

#include <expected>
#include <string>

#include "command_line.hpp"

namespace vela_report {

// Returns after q; the error (one line) when there is no terminal or the
// ledger cannot be opened. A signal that ends the program ends it, once the
// terminal is given back.
std::expected<void, std::string> watch(const CommandLine& line);

}  // namespace vela_report

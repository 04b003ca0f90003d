#pragma once
// Where the usage ledger lives, and the name this machine records under.

#include <expected>
#include <optional>
#include <string>

namespace vela_report {

// --ledger when given, else VELA_LEDGER when set and not empty, else
// $XDG_DATA_HOME/vela/usage-ledger.db (XDG_DATA_HOME when absolute), else
// $HOME/.local/share/vela/usage-ledger.db. Only for the default location is the
// directory made. The error is one line.
std::expected<std::string, std::string> ledger_location(const std::optional<std::string>& given);

// The host name, or "unknown" when the system has none.
std::string this_machine();

}  // namespace vela_report

#pragma once
// The parser's time and provider rules, for its tests.

#include <optional>
#include <string>
#include <string_view>

#include "meterly_adapter_goose/parser.hpp"

namespace meterly_adapter_goose::parser {

// The time of a session from its text (trimmed): an integer (seconds up to
// 10^12, milliseconds above; must come out above 0), RFC 3339 (0, 3, 6 or 9
// fraction digits, read to the millisecond), a date alone (midnight UTC), or
// "YYYY-MM-DD HH:MM:SS" / "YYYY-MM-DDTHH:MM:SS" (UTC).
std::optional<TimestampMs> parse_session_time(std::string_view text);

// The provider to price under: provider_name trimmed with "-" written "_", else
// one inferred from the model, else "goose".
std::string session_provider(std::optional<std::string_view> provider_name, std::string_view model);

}  // namespace meterly_adapter_goose::parser

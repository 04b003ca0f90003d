#pragma once
// The pieces of the wire-log reader that only tests reach.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_adapter_kimi/parser.hpp"
#include "meterly_adapter_kimi/paths.hpp"

namespace meterly_adapter_kimi::parser {

// The session a wire file counts toward: the directory holding it, or for a
// sub-agent file the session directory above "agents" (or "subagents");
// "unknown" when that name is not text.
std::string extract_session_id(const paths::WireFile& file);

// The directory whose "config.json" names the file's default model: four levels
// above the file, or above the "agents" (or "subagents") directory of a
// sub-agent file, as a view into its path. None when the path is too short.
std::optional<std::string_view> config_root(const paths::WireFile& file);

// Names to price `entry` under, most specific first, without repeats.
std::vector<std::string> model_candidates(const KimiUsageEntry& entry);

}  // namespace meterly_adapter_kimi::parser

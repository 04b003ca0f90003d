#pragma once
// The steps of the session-file reader that only tests reach.

#include <filesystem>
#include <string>
#include <vector>

#include "meterly_adapter_pi/parser.hpp"

namespace meterly_adapter_pi::parser {

// The active branch: from the last event up its parents to the root. Invalid when
// an event lacks an id, two events share one, a parent is missing, or the links
// form a cycle; linear when no event has an id or a parent.
ReplayPath replay_usage_path(const std::vector<PiUsageRecord>& records, const std::vector<PiEntryLink>& links);

// The project (the component after the first "sessions") and the session (the
// stem, after its first "_") of a session file; "unknown" when there is none.
std::string project_of(const std::filesystem::path& path);
std::string session_of(const std::filesystem::path& path);

}  // namespace meterly_adapter_pi::parser

#pragma once
// A recording killed half-way through its stream: `vela_usage_report import -`
// is given the first part of a stream through a pipe, then killed (SIGKILL)
// while it waits for the rest.

#include <map>
#include <string>

namespace vela_report::testing {

// Runs the built report with exactly the environment `env`, writes `first` to
// its standard input, and kills it once it has read all but what the pipe
// holds. Returns its wait status; a report that ended by itself before it
// took `first` gives the status it ended with.
int import_killed_after(const std::string& first, const std::map<std::string, std::string>& env);

}  // namespace vela_report::testing

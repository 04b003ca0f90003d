#pragma once
// Runs vela_agent_reader as a child process (no shell: an argument vector) and
// collects its standard output. The reader is the one beside this program (or,
// in a build tree, in ../src/ from it), else the first on PATH.

#include <expected>
#include <optional>
#include <string>

namespace vela_report {

struct ReaderRun {
    std::optional<std::string> sources;  // passed on as --source
    bool spinner = false;                // draw a spinner on standard error while it runs
};

// Fills `output` with the reader's whole standard output, with 64 spare bytes of
// capacity past its end; or returns a one-line error (not found, failed, killed).
std::expected<void, std::string> run_reader(const ReaderRun& run, std::string& output);

}  // namespace vela_report

#pragma once
// Runs vela_agent_reader as a child process (no shell: an argument vector) and
// hands its standard output to a ReaderStream as it comes. The reader is the
// one beside this program (or, in a build tree, in ../src/ from it), else the
// first on PATH. It is run for the whole history: with --no-limit, and with
// --source all unless a list of sources is given.

#include <csignal>
#include <expected>
#include <optional>
#include <string>

#include "reader_stream.hpp"

namespace vela_report {

struct ReaderRun {
    std::optional<std::string> sources;  // passed on as --source
    bool spinner = false;                // draw a spinner on standard error while it runs
    bool quiet = false;                  // the reader's standard error to /dev/null (a screen is drawn there)
    // Looked at while the reader runs: once it holds a value other than 0, the
    // reader is stopped and the run fails (a signal asked this program to end).
    const volatile std::sig_atomic_t* stop = nullptr;
};

// Feeds the reader's whole standard output to `stream`. The errors are the
// stream's, or (as Kind::source) one line saying the reader was not found,
// failed or was killed. When the stream stops early, the reader is stopped.
std::expected<void, StreamError> run_reader(const ReaderRun& run, ReaderStream& stream);

}  // namespace vela_report

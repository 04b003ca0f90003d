#pragma once
// Runs the reader under `strace -f` and finds, in the trace, every system call
// that could change or lock something below a watched directory, or open
// something there in a way that could wait.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness.hpp"

namespace e2e {

namespace fs = std::filesystem;

// strace's path, found through PATH; none when it is not installed.
std::optional<fs::path> strace_program();

struct TracedRun {
    RunOutput run;
    // Trace lines of calls that write, create, rename, remove, truncate, change
    // the mode, owner or times of, or take a write lock on something below the
    // watched directory: opens for writing (O_WRONLY, O_RDWR, O_CREAT, O_TRUNC,
    // O_APPEND, O_TMPFILE), creat, rename*, unlink*, rmdir, truncate, ftruncate,
    // chmod and fchmod*, chown and its kin, utime*, utimensat, futimesat,
    // mkdir*, link*, symlink*, mknod*, fallocate, *setxattr, *removexattr,
    // write and its kin, shared writable mmap, fcntl write locks (F_SETLK,
    // F_SETLKW, F_OFD_SETLK*) and flock LOCK_EX. Attempts count, whether or not
    // they succeeded.
    std::vector<std::string> changes;
    // Trace lines of opens below the watched directory that could wait: neither
    // O_NONBLOCK nor O_DIRECTORY nor O_PATH (a FIFO opened so waits for a writer).
    std::vector<std::string> waiting_opens;
};

// Runs the reader as run_reader would, under `strace -f -y` writing its trace to
// `trace_file` (which must lie outside `watched`), and checks the trace.
// File descriptors are resolved to paths by strace (-y); relative paths against
// their directory descriptor or `cwd`.
TracedRun run_traced(const fs::path& strace, RunOptions options, const fs::path& watched, const fs::path& trace_file);

// The findings of a trace already written (for run_traced and its own test).
TracedRun check_trace(const std::string& trace, const fs::path& watched, const fs::path& cwd);

}  // namespace e2e

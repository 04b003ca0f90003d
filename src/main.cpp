// vela_agent_reader: reports the token usage of the user's AI coding agents as
// JSON lines on standard output.

#include <signal.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <exception>
#include <string_view>
#include <vector>

#include "output.hpp"
#include "run.hpp"
#include "source_table.hpp"

namespace {

constexpr std::string_view kFailureText = "reader_failed\n";

[[noreturn]] void fail_run() {
    (void)vela::FdSink(STDERR_FILENO).write_all(kFailureText);
    _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // Files are read whole, one after another, into buffers freed right after.
    // Served from the heap and kept there, the next file reuses the same pages;
    // served by mmap, every file costs fresh zeroed pages (a fifth of the run).
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
    // A closed standard output must surface as a write error, not kill the process.
    signal(SIGPIPE, SIG_IGN);
    // Whatever escapes ends the run as a failure, without any other text.
    std::set_terminate([] { fail_run(); });

    try {
        std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
        vela::SourceTable sources;
        vela::FdSink out(STDOUT_FILENO);
        if (!vela::run(args, sources, out)) fail_run();
    } catch (...) {
        fail_run();
    }
    return 0;
}

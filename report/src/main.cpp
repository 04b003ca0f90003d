// vela_usage_report: the reader's output as tables and a chart for people.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>

#include "command_line.hpp"
#include "json_report.hpp"
#include "reader_process.hpp"
#include "reader_stream.hpp"
#include "svg_chart.hpp"
#include "table.hpp"

namespace {

using namespace vela_report;

int fail(const std::string& message) {
    const std::string line = "vela_usage_report: " + message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return 1;
}

// Input is piped or redirected from a file: read it. A terminal (or /dev/null,
// as under a scheduler) means there is none, and the reader is run instead.
bool stdin_has_input() {
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) != 0) return false;
    return S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode) || S_ISSOCK(st.st_mode);
}

std::expected<void, std::string> read_stdin(std::string& data) {
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0) {
            data.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            return std::unexpected(std::string("cannot read standard input"));
        }
    }
    data.reserve(data.size() + 64);  // the JSON parser's padding
    return {};
}

bool write_all(std::FILE* to, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), to) == text.size() && std::fflush(to) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto line = parse_command_line(std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
    if (!line) return fail(line.error() + " (see --help)");
    if (line->help) return write_all(stdout, kUsage) ? 0 : 1;

    std::string input;
    const auto got = stdin_has_input()
                         ? read_stdin(input)
                         : run_reader({.sources = line->sources, .spinner = ::isatty(STDERR_FILENO) == 1}, input);
    if (!got) return fail(got.error());
    const auto output = read_reader_output(input.data(), input.size());
    if (!output) return fail("not the output of vela_agent_reader: " + output.error());

    const Report report = build_report(*output, line->report);
    if (line->svg_path) {
        std::ofstream svg(*line->svg_path, std::ios::binary | std::ios::trunc);
        svg << render_svg(report, line->report);
        svg.close();
        if (!svg) return fail("cannot write the chart to " + *line->svg_path);
    }
    const bool colour = colour_wanted(STDOUT_FILENO, std::getenv("NO_COLOR"));
    const std::string text =
        line->json ? render_json(report, line->report) : render_table(report, line->report, {.colour = colour});
    if (!write_all(stdout, text)) return fail("cannot write standard output");
    return 0;
}

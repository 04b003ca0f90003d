// vela_usage_report: the reader's output as tables and a chart for people.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "json_report.hpp"
#include "ledger.hpp"
#include "ledger_location.hpp"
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

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

LedgerResult open_own_ledger(const CommandLine& line) {
    const auto location = ledger_location(line.ledger);
    if (!location) return std::unexpected(location.error());
    return open_ledger(*location);
}

std::expected<void, std::string> read_file(const std::string& path, std::string& data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected("cannot read " + path);
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected("cannot read " + path);
    data.reserve(data.size() + 64);  // the JSON parser's padding
    return {};
}

// import: every input is read and checked before any is recorded, then each is
// recorded as one run.
int import_runs(const CommandLine& line) {
    if (line.no_ledger) return fail("import records into the ledger; it takes no --no-ledger");
    std::vector<std::string> names = line.files;
    if (names.empty()) names.emplace_back("-");
    std::vector<std::string> inputs(names.size());
    std::vector<ReaderOutput> runs;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto got = names[i] == "-" ? read_stdin(inputs[i]) : read_file(names[i], inputs[i]);
        if (!got) return fail(got.error());
        auto run = read_reader_output(inputs[i].data(), inputs[i].size());
        const std::string shown = names[i] == "-" ? "standard input" : names[i];
        if (!run) return fail(shown + ": not the output of vela_agent_reader: " + run.error() + "; nothing recorded");
        runs.push_back(std::move(*run));
    }
    const auto ledger = open_own_ledger(line);
    if (!ledger) return fail(ledger.error());
    const std::string machine = line.machine.value_or(this_machine());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto counts = (*ledger)->record(runs[i], machine, now_ms());
        if (!counts) return fail(counts.error());
        const std::string text = (names[i] == "-" ? "standard input" : names[i]) + ": " +
                                 std::to_string(counts->added) + " events new, " + std::to_string(counts->replaced) +
                                 " replaced, " + std::to_string(counts->unchanged) + " unchanged\n";
        if (!write_all(stdout, text)) return fail("cannot write standard output");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto line = parse_command_line(std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
    if (!line) return fail(line.error() + " (see --help)");
    if (line->help) return write_all(stdout, kUsage) ? 0 : 1;
    if (line->import) return import_runs(*line);

    // Piped output is reported as it stands; the reader's own run is recorded
    // first (the ledger is opened before the reader runs, so that a ledger that
    // cannot be used is said at once), and the report then shows all it holds.
    const bool piped = stdin_has_input();
    const bool keep = !piped && !line->no_ledger;
    auto ledger = keep ? open_own_ledger(*line) : open_memory_ledger();
    if (!ledger) return fail(ledger.error());
    std::string input;
    const auto got = piped ? read_stdin(input)
                           : run_reader({.sources = line->sources, .spinner = ::isatty(STDERR_FILENO) == 1}, input);
    if (!got) return fail(got.error());
    const auto output = read_reader_output(input.data(), input.size());
    if (!output) return fail("not the output of vela_agent_reader: " + output.error());
    if (const auto recorded = (*ledger)->record(*output, this_machine(), now_ms()); !recorded) {
        return fail(recorded.error());
    }

    const auto report = build_report(**ledger, *output, line->report);
    if (!report) return fail(report.error());
    if (line->svg_path) {
        std::ofstream svg(*line->svg_path, std::ios::binary | std::ios::trunc);
        svg << render_svg(*report, line->report);
        svg.close();
        if (!svg) return fail("cannot write the chart to " + *line->svg_path);
    }
    const bool colour = colour_wanted(STDOUT_FILENO, std::getenv("NO_COLOR"));
    const std::string text =
        line->json ? render_json(*report, line->report) : render_table(*report, line->report, {.colour = colour});
    if (!write_all(stdout, text)) return fail("cannot write standard output");
    return 0;
}

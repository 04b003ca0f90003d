// vela_usage_report: the reader's output as tables and a chart for people.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "html_page.hpp"
#include "json_report.hpp"
#include "ledger.hpp"
#include "ledger_location.hpp"
#include "reader_process.hpp"
#include "reader_stream.hpp"
#include "record_run.hpp"
#include "stream_input.hpp"
#include "svg_chart.hpp"
#include "table.hpp"
#include "watch.hpp"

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

// import: every input is recorded as it is read, all of them in one
// transaction, so that one that is not the reader's output records nothing.
int import_runs(const CommandLine& line) {
    if (line.no_ledger) return fail("import records into the ledger; it takes no --no-ledger");
    std::vector<std::string> names = line.files;
    if (names.empty()) names.emplace_back("-");
    const auto ledger = open_own_ledger(line);
    if (!ledger) return fail(ledger.error());
    auto recording = (*ledger)->begin_recording(line.machine.value_or(this_machine()), now_ms());
    if (!recording) return fail(recording.error());
    auto shown = [](const std::string& name) { return name == "-" ? std::string("standard input") : name; };
    for (const std::string& name : names) {
        const auto run = record_run(**recording, [&](ReaderStream& stream) {
            return name == "-" ? feed_all(STDIN_FILENO, stream, "standard input") : feed_file(name, stream);
        });
        if (run) continue;
        if (run.error().kind != StreamError::Kind::input) return fail(run.error().text);
        return fail(shown(name) + ": not the output of vela_agent_reader: " + run.error().text + "; nothing recorded");
    }
    const auto counts = (*recording)->commit();
    if (!counts) return fail(counts.error());
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const RecordCounts& count = (*counts)[i];
        text += shown(names[i]) + ": " + std::to_string(count.added) + " events new, " +
                std::to_string(count.replaced) + " replaced, " + std::to_string(count.unchanged) + " unchanged\n";
    }
    if (!write_all(stdout, text)) return fail("cannot write standard output");
    return 0;
}

// html: the page, made for --until or else today.
int write_page(Ledger& ledger, const ClosingLine& run, const CommandLine& line) {
    const DayKey today = line.report.until.value_or(day_of(now_ms(), line.report.utc).day);
    const auto page = build_overview(ledger, run, line.report, today);
    if (!page) return fail(page.error());
    const std::string html = render_html(*page, line.report);
    if (line.out == "-") return write_all(stdout, html) ? 0 : fail("cannot write standard output");
    std::ofstream file(line.out, std::ios::binary | std::ios::trunc);
    file << html;
    file.close();
    if (!file) return fail("cannot write the page to " + line.out);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto line = parse_command_line(std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
    if (!line) return fail(line.error() + " (see --help)");
    if (line->help) return write_all(stdout, kUsage) ? 0 : 1;
    if (line->import) return import_runs(*line);
    if (line->watch) {
        const auto watched = watch(*line);
        return watched ? 0 : fail(watched.error());
    }

    // Piped output is reported as it stands (recorded into a scratch ledger);
    // the reader's own run is recorded as it comes, and the report then shows
    // all the ledger holds. The ledger is opened before the reader runs, so
    // that a ledger that cannot be used is said at once.
    const bool piped = stdin_has_input();
    const bool keep = !piped && !line->no_ledger;
    auto ledger = keep ? open_own_ledger(*line) : open_scratch_ledger();
    if (!ledger) return fail(ledger.error());
    ClosingLine run;
    {
        auto recording = (*ledger)->begin_recording(this_machine(), now_ms());
        if (!recording) return fail(recording.error());
        auto recorded = record_run(**recording, [&](ReaderStream& stream) {
            return piped ? feed_all(STDIN_FILENO, stream, "standard input")
                         : run_reader({.sources = line->sources, .spinner = ::isatty(STDERR_FILENO) == 1}, stream);
        });
        if (!recorded) {
            const StreamError& error = recorded.error();
            return fail(error.kind == StreamError::Kind::input ? "not the output of vela_agent_reader: " + error.text
                                                               : error.text);
        }
        if (auto committed = (*recording)->commit(); !committed) return fail(committed.error());
        run = std::move(*recorded);
    }

    if (line->html) return write_page(**ledger, run, *line);
    const auto report = build_report(**ledger, run, line->report);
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

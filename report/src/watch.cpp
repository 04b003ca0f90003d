/*
 * Runs the watch loop. It first checks that both standard streams are a terminal and opens the
 * ledger. It then takes the terminal, draws a first screen, and alternates refreshes with waits on
 * the terminal until q or an ending signal. Each refresh records one reader run in the ledger and
 * builds live figures from what the ledger holds. A WatchScreen carries the last figures, the
 * baseline for changes and the last failure from one pass to the next, and render_watch turns it
 * into lines. The terminal lives in an inner block, so it is given back before end_by_signal can
 * end the process.
 */
#include "watch.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "ledger_location.hpp"
#include "live_figures.hpp"
#include "reader_process.hpp"
#include "record_run.hpp"
#include "table.hpp"
#include "terminal.hpp"
#include "watch_screen.hpp"

namespace vela_report {

namespace {

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// With --no-ledger the run goes to a scratch ledger; otherwise an error in finding the ledger's
// location is returned as it stands.
LedgerResult open_watched_ledger(const CommandLine& line) {
    if (line.no_ledger) return open_scratch_ledger();
    const auto location = ledger_location(line.ledger);
    if (!location) return std::unexpected(location.error());
    return open_ledger(*location);
}

// One refresh: the reader's run recorded, then the figures of what the ledger holds.
std::expected<LiveFigures, std::string> refresh(Ledger& ledger, const CommandLine& line) {
    // The reader is given the same flag the signal handler sets, so an ending signal can cut a run
    // short while the run is still in progress.
    auto recording = ledger.begin_recording(this_machine(), now_ms());
    if (!recording) return std::unexpected(recording.error());
    auto recorded = record_run(**recording, [&](ReaderStream& stream) {
        return run_reader({.sources = line.sources, .quiet = true, .stop = &Terminal::ending()}, stream);
    });
    if (!recorded) {
        const StreamError& error = recorded.error();
        // An input error means the reader's output could not be read as its stream, so the message
        // names the reader; any other error passes through unchanged.
        return std::unexpected(
            error.kind == StreamError::Kind::input ? "not the output of vela_agent_reader: " + error.text : error.text);
    }
    // The commit comes only after the whole run has been recorded; a failed run or a failed commit
    // returns before any figures are built.
    if (auto committed = (*recording)->commit(); !committed) return std::unexpected(committed.error());
    return build_live_figures(ledger, *recorded, line.report, now_ms());
}

}  // namespace

std::expected<void, std::string> watch(const CommandLine& line) {
    // Said before the screen is taken, on the terminal as it was.
    if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) != 1) {
        return std::unexpected("watch draws on a terminal: standard input and output must be one");
    }
    auto ledger = open_watched_ledger(line);
    if (!ledger) return std::unexpected(ledger.error());
    const bool colour = colour_wanted(STDOUT_FILENO, std::getenv("NO_COLOR"));
    {
        // The terminal is opened only after the ledger, so a ledger error is returned while the
        // terminal is still as it was.
        auto terminal = Terminal::open();
        if (!terminal) return std::unexpected(terminal.error());
        WatchScreen screen{.interval_seconds = line.interval_seconds, .utc = line.report.utc};
        auto draw = [&] {
            const Terminal::Size size = (*terminal)->size();
            (*terminal)->draw(render_watch(screen, size.width, size.height, colour));
        };
        draw();
        using Clock = std::chrono::steady_clock;
        const auto interval = std::chrono::seconds(line.interval_seconds);
        auto due = Clock::now();
        while (true) {
            if (Clock::now() >= due) {
                const auto started = Clock::now();
                auto figures = refresh(**ledger, line);
                // Checked before anything is drawn: a signal may have cut the run short, and the
                // loop then leaves without showing that run's figures or failure.
                if (Terminal::ending() != 0) break;
                if (figures) {
                    // The first refresh that succeeds becomes the baseline. After a new day,
                    // opened_ms is 0 while figures exist, so this branch does not run again and
                    // the empty baseline stays in place: changes then count from the start of the
                    // day.
                    if (screen.opened_ms == 0 && !screen.figures) {
                        screen.opened = figures->today_by_tool;
                        screen.opened_ms = figures->now_ms;
                    } else if (screen.figures && screen.figures->today != figures->today) {
                        // A new day: its change counts from its start.
                        screen.opened = Report{};
                        screen.opened_ms = 0;
                    }
                    screen.figures = std::move(*figures);
                    screen.refreshed_ms = now_ms();
                    screen.failure.clear();
                } else {
                    screen.failure = figures.error();
                    screen.failed_ms = now_ms();
                }
                draw();
                // The next refresh is due one interval after this one began, so the time a refresh
                // takes comes out of the pause. For example, a 10 s interval and a 3 s refresh
                // leave a 7 s wait. A refresh that took 12 s would already be due, so the due time
                // moves to a whole interval from now.
                due = started + interval;
                if (due <= Clock::now()) due = Clock::now() + interval;
            }
            const Terminal::Event event = (*terminal)->wait(due);
            if (event == Terminal::Event::quit || event == Terminal::Event::signalled) break;
            // A resize only redraws the last figures for the new size; no refresh runs.
            if (event == Terminal::Event::resized) draw();
        }
    }
    // By this point the inner block has closed and the terminal has been given back; with no
    // signal, this returns and watch reports success.
    end_by_signal();
    return {};
}

}  // namespace vela_report

/*
 * Turns a report's totals and per-source outcomes into plain-text notes, and lists the ones with
 * text in a fixed order. notes_of fills each note on its own, leaving it empty when there is
 * nothing to say. note_lines only filters and orders them.
 */
#include "notes.hpp"

#include "text_format.hpp"

namespace vela_report {

Notes notes_of(const Report& report) {
    Notes notes;
    if (report.totals.unpriced_events != 0) {
        // Singular or plural comes from the count: 1 gives "1 event has no price: its cost is not
        // counted.", and 2 gives "2 events have no price: their cost is not counted."
        const bool one = report.totals.unpriced_events == 1;
        notes.unpriced = with_separators(report.totals.unpriced_events) + (one ? " event has" : " events have") +
                         " no price: " + (one ? "its" : "their") + " cost is not counted.";
    }
    std::string failed;
    std::string partial;
    // Failed and partial tools are each joined with ", " in the order the report lists its
    // sources. Statuses "ok" and "empty" add nothing.
    for (const SourceOutcome& source : report.sources) {
        if (source.status == "error") {
            failed += (failed.empty() ? "" : ", ") + source.tool;
        } else if (source.status == "partial") {
            partial += (partial.empty() ? "" : ", ") + source.tool + " (";
            // A partial source with zero skipped entries is shown as lacking reasoning tokens.
            // Otherwise the count is shown: skipped 3 gives "(3 entries skipped)", and skipped 1
            // gives "(1 entry skipped)".
            partial += source.skipped == 0 ? std::string("reasoning tokens not reported")
                                           : with_separators(static_cast<std::uint64_t>(source.skipped)) +
                                                 (source.skipped == 1 ? " entry" : " entries") + " skipped";
            partial += ")";
        }
    }
    if (!failed.empty()) notes.failed = "Sources that failed, their usage is missing: " + failed + ".";
    if (!partial.empty()) notes.partial = "Sources read in part: " + partial + ".";
    if (report.truncated) {
        // Only piped output can be cut: the report runs the reader with --no-limit.
        notes.truncated =
            "The piped output stopped at the reader's output limit: later events are missing and totals are too low.";
    }
    return notes;
}

std::vector<std::string> note_lines(const Notes& notes) {
    std::vector<std::string> lines;
    // Pointers to the four members let one loop test each note without copying it.
    for (const std::string* note : {&notes.unpriced, &notes.failed, &notes.partial, &notes.truncated}) {
        if (!note->empty()) lines.push_back(*note);
    }
    return lines;
}

}  // namespace vela_report

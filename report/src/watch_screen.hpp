#pragma once
// The watch screen as text lines for a terminal of a given size: today by tool
// with the change since the screen was opened, the last hour and five hours
// with their spend per hour, today's costliest sessions, when it was last
// refreshed, why the last refresh failed, and the report's notes.
//
// Every line is at most `width` columns: a table that does not fit leaves out
// its least telling columns, any other line is cut. There are at most `height`
// lines, the least telling last. Text from the data shows only printable
// ASCII; any other byte is shown as '?', so that nothing from an agent's files
// reaches the terminal as a control sequence.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "live_figures.hpp"

namespace vela_report {

struct WatchScreen {
    std::optional<LiveFigures> figures;  // of the last refresh that succeeded
    // Today by tool when the screen was opened, and when that was (0: on an
    // earlier day, and `opened` is empty): the change is counted from there.
    Report opened;
    std::int64_t opened_ms = 0;
    std::int64_t refreshed_ms = 0;  // when the last refresh that succeeded ended
    std::string failure;            // why the last refresh failed; empty when it did not
    std::int64_t failed_ms = 0;     // and when
    int interval_seconds = 10;
    bool utc = false;
};

std::vector<std::string> render_watch(const WatchScreen& screen, int width, int height, bool colour);

}  // namespace vela_report

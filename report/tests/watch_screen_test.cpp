// The watch screen's text: what it shows of the figures and of the change since
// it was opened, and that it keeps to any terminal size and shows nothing of
// the data as a control sequence.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "watch_screen.hpp"

namespace vela_report {

namespace {

// 2025-03-01T12:00:00Z.
constexpr std::int64_t kNoon = 1'740'830'400'000;

// Each event counts 1,000 input and 10 output tokens, so 1,010 tokens per event: amp's 3 events
// show 3,030.
Totals spent(std::uint64_t events, std::uint64_t cost_micros) {
    return Totals{.input = 1000 * events, .output = 10 * events, .events = events, .cost_micros = cost_micros};
}

// Two tools today, one of them new since the screen was opened; a tool whose
// name holds escape sequences failed, and another, and one was read in part.
WatchScreen screen_of_a_busy_day() {
    // A tool name carrying escape and control bytes. In the expected text below, each such byte,
    // and each byte of the two-byte C1 sequence, appears as ?.
    const std::string hostile =
        "evil\x1b]0;title\x07\x1b[2J\xc2\x9b"
        "31m";  // C1 CSI in UTF-8
    LiveFigures live{.now_ms = kNoon, .today = 20250301};
    live.today_by_tool.view = View::tools;
    live.today_by_tool.rows = {Row{.key = "amp", .totals = spent(3, 1'250'000)},
                               Row{.key = hostile, .totals = spent(1, 500'000)}};
    live.today_by_tool.totals = spent(4, 1'750'000);
    live.today_by_tool.sources = {
        {"amp", "ok", 3, 0}, {hostile, "error", 0, 0}, {"kimi", "error", 0, 0}, {"qwen", "partial", 0, 2}};
    live.last_hour = spent(2, 600'000);
    live.last_five_hours = spent(4, 1'750'000);
    // One session with a 64-character key, shown cut to its first 12 characters.
    live.sessions = {Row{.key = std::string(64, 'a'), .tool = hostile, .last_ms = kNoon, .totals = spent(1, 500'000)}};

    // Opened ten minutes (600,000 ms) before the refresh, hence "changes since 11:50:00".
    WatchScreen screen{.figures = live, .opened_ms = kNoon - 600'000, .refreshed_ms = kNoon, .utc = true};
    // At opening only amp had spent: 2 events and $1.00. The change column is the difference, so
    // amp shows $1.25 - $1.00 = +$0.25. The hostile tool, absent at opening, shows its whole $0.50
    // as change.
    screen.opened.rows = {Row{.key = "amp", .totals = spent(2, 1'000'000)}};
    screen.opened.totals = spent(2, 1'000'000);
    return screen;
}

// Every line, the last one too, ends with a newline.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST(WatchScreen, TodayWithTheChangeSinceOpenedTheLastHoursAndTheCostliestSessions) {
    // The per-hour figure divides cost by the period, so $1.75 over 5 hours is $0.35/h. Each
    // failed source gets a line of its own, and the partial source names its 2 skipped entries.
    EXPECT_EQ(joined(render_watch(screen_of_a_busy_day(), 100, 40, false)),
              "Usage today, 2025-03-01 (UTC)\n"
              "Refreshed 12:00:00, every 10 s; changes since 11:50:00. q quits.\n"
              "Sources that failed, their usage is missing: evil?]0;title??[2J??31m.\n"
              "Sources that failed, their usage is missing: kimi.\n"
              "Sources read in part: qwen (2 entries skipped).\n"
              "\n"
              "Tool                      Cost  Change  Events  Change  Tokens  Change\n"
              "amp                      $1.25  +$0.25       3      +1   3,030  +1,010\n"
              "evil?]0;title??[2J??31m  $0.50  +$0.50       1      +1   1,010  +1,010\n"
              "----------------------------------------------------------------------\n"
              "Total                    $1.75  +$0.75       4      +2   4,040  +2,020\n"
              "\n"
              "               Cost  Events  Per hour\n"
              "Last hour     $0.60       2   $0.60/h\n"
              "Last 5 hours  $1.75       4   $0.35/h\n"
              "\n"
              "Today's costliest sessions\n"
              "Session       Tool                     Last   Events   Cost\n"
              "aaaaaaaaaaaa  evil?]0;title??[2J??31m  12:00       1  $0.50\n");
}

TEST(WatchScreen, KeepsToEverySizeAndShowsNoControlCharacterFromTheData) {
    const WatchScreen screen = screen_of_a_busy_day();
    // Widths and heights go down to 0. At each size there must be no more lines than the height
    // and no line wider than the width, and plain lines may hold only printable ASCII.
    for (const int width : {0, 1, 8, 20, 33, 45, 60, 80, 200}) {
        for (const int height : {0, 1, 5, 24}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
            const auto plain = render_watch(screen, width, height, false);
            const auto coloured = render_watch(screen, width, height, true);
            EXPECT_LE(plain.size(), std::size_t(height));
            // The coloured rendering has as many lines as the plain one.
            ASSERT_EQ(coloured.size(), plain.size());
            for (std::size_t i = 0; i < plain.size(); ++i) {
                EXPECT_LE(plain[i].size(), std::size_t(width)) << plain[i];
                for (const char c : plain[i]) EXPECT_TRUE(c >= 0x20 && c <= 0x7e) << plain[i];
                // Colour adds only whole SGR sequences around the text.
                std::string stripped;
                for (std::size_t j = 0; j < coloured[i].size(); ++j) {
                    // Only ESC [ ... m sequences are removed; any other escape byte would stay and
                    // make the comparison fail.
                    if (coloured[i][j] == '\x1b' && coloured[i].compare(j, 2, "\x1b[") == 0) {
                        j = coloured[i].find('m', j);
                        ASSERT_NE(j, std::string::npos);
                        continue;
                    }
                    stripped.push_back(coloured[i][j]);
                }
                EXPECT_EQ(stripped, plain[i]);
            }
        }
    }
    // Narrow: the least telling columns go first, the cost stays.
    const auto narrow = joined(render_watch(screen, 36, 24, false));
    // At width 36 the total line keeps only its cost column.
    EXPECT_NE(narrow.find("\nTotal                    $1.75\n"), std::string::npos) << narrow;
}

TEST(WatchScreen, BeforeTheFirstRefreshAndAfterAFailedOne) {
    // Before any figures exist, only the title and the interval line are shown.
    WatchScreen screen{.interval_seconds = 2, .utc = true};
    EXPECT_EQ(joined(render_watch(screen, 80, 24, false)),
              "Usage today (UTC)\nReading the agents' usage, then every 2 s. q quits.\n");
    screen = screen_of_a_busy_day();
    screen.failure = "vela_agent_reader failed (exit status 1)";
    // A failure ten seconds after noon is reported as 12:00:10 on the third line, and the figures
    // from the last good refresh remain.
    screen.failed_ms = kNoon + 10'000;
    const auto lines = render_watch(screen, 80, 24, false);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], "The refresh at 12:00:10 failed: vela_agent_reader failed (exit status 1)");
    EXPECT_NE(joined(lines).find("Total"), std::string::npos) << "the last figures stay";
}

}  // namespace

}  // namespace vela_report

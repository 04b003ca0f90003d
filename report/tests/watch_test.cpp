// vela_usage_report watch as a person sees it, on a terminal of its own
// (tmux_pane.hpp): the screen follows an agent writing to a fixture home, keeps
// to the terminal's width, gives the terminal back on q and on the signals that
// end a program, and says when a refresh failed, then tries again.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"
#include "text_format.hpp"
#include "tmux_pane.hpp"

namespace {

namespace fs = std::filesystem;
using vela_report::testing::TmuxPane;

// The line of `screen` that starts with `prefix`, or "".
std::string line_of(const std::string& screen, const std::string& prefix) {
    std::istringstream lines(screen);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(prefix)) return line;
    }
    return "";
}

bool has(const std::string& screen, const std::string& text) { return screen.find(text) != std::string::npos; }

// A zone where it is now about noon, so that no test sees its day end: POSIX
// "WCH<hours>" is UTC minus that many hours.
std::string noon_zone() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    return "WCH" + std::to_string(utc.tm_hour - 12);
}

class WatchOnATerminal : public ::testing::Test {
protected:
    void SetUp() override {
        const auto tmux = e2e::program_on_path("tmux");
        if (!tmux) {
            // CI installs tmux (scripts/setup-debian): there its absence is a failure.
            if (std::getenv("CI") != nullptr) FAIL() << "tmux is not installed";
            GTEST_SKIP() << "tmux is not installed";
        }
        tmux_ = *tmux;
        e2e::copy_fixture(fs::path(VELA_READER_FIXTURES_DIR) / "qwen" / "home", home_);
    }

    // Runs `report watch ARGS` in a pane, under a shell that says how it ended
    // ("watch ended: STATUS") and stays a while, with the terminal as it was left.
    std::unique_ptr<TmuxPane> start(const std::string& report, const std::string& args, int width, int height) {
        const std::string command = "env -i HOME='" + home_.string() + "' TZ=" + noon_zone() +
                                    " PATH=/usr/bin:/bin TERM=xterm-256color '" + report + "' watch " + args +
                                    " < /dev/tty & echo $! > '" + (dir_.path() / "pid").string() +
                                    "'; wait $!; echo \"watch ended: $?\"; exec sleep 120";
        return std::make_unique<TmuxPane>(tmux_, dir_.path(), command, width, height);
    }

    pid_t watch_pid() const { return static_cast<pid_t>(std::stol(e2e::read_text(dir_.path() / "pid"))); }

    // The terminal as the shell had it: the main screen, the cursor shown.
    static void expect_given_back(const TmuxPane& pane) {
        EXPECT_EQ(pane.format("#{alternate_on} #{cursor_flag}"), "0 1");
    }

    // An agent's new call, now: a line appended to a chat file of the home.
    // Returns its cost as the reader prices it.
    std::uint64_t append_call() {
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        ::gmtime_r(&now, &utc);
        char at[32];
        std::strftime(at, sizeof at, "%Y-%m-%dT%H:%M:%SZ", &utc);
        const fs::path chat = home_ / ".qwen/projects/api/chats/s-20250301.jsonl";
        e2e::write_text(chat, e2e::read_text(chat) + R"({"type":"assistant","timestamp":")" + at +
                                  R"(","sessionId":"watched","model":"qwen3-max","usageMetadata":)"
                                  R"({"promptTokenCount":200000,"candidatesTokenCount":50000}})" +
                                  "\n");
        const auto read = e2e::run_reader({.args = {"--source", "qwen"}, .env = {{"HOME", home_.string()}}});
        const std::string line = line_of(read.out, std::string(R"({"at":")") + at);
        const std::size_t cost = line.find(R"("costMicros":)");
        if (cost == std::string::npos) ADD_FAILURE() << "the appended call is not priced: " << read.out;
        return cost == std::string::npos ? 0 : std::stoull(line.substr(cost + 13));
    }

    e2e::TempDir dir_;
    fs::path home_ = dir_.path() / "home";
    fs::path tmux_;
};

TEST_F(WatchOnATerminal, FollowsTheSpendKeepsToTheWidthAndGivesTheTerminalBackOnQ) {
    const fs::path ledger = dir_.path() / "ledger.db";
    const auto pane = start(VELA_REPORT_BINARY, "--interval 2 --ledger '" + ledger.string() + "'", 80, 24);
    std::string screen = pane->wait_for([](const std::string& s) { return has(s, "No usage events today."); });
    ASSERT_TRUE(has(screen, "No usage events today.")) << screen;
    EXPECT_EQ(pane->format("#{alternate_on} #{cursor_flag}"), "1 0");
    EXPECT_TRUE(has(screen, "Sources read in part: qwen")) << screen;

    // Today's total moves by the call's cost, and so does the change since opened.
    const std::string cost = vela_report::dollars(append_call());
    auto moved = [&](const std::string& s) { return has(line_of(s, "Total"), cost + "  +" + cost); };
    screen = pane->wait_for(moved);
    ASSERT_TRUE(moved(screen)) << screen;
    EXPECT_TRUE(has(line_of(screen, "qwen"), cost)) << screen;
    EXPECT_TRUE(has(line_of(screen, "Last hour"), cost)) << screen;
    EXPECT_TRUE(fs::exists(ledger));

    // Narrower: columns go, no line wraps, the total stays. The screen has been
    // drawn for the new size once a refresh came after it.
    for (const auto& [width, height] : {std::pair{36, 12}, std::pair{20, 6}, std::pair{100, 30}}) {
        SCOPED_TRACE(width);
        const std::string before = line_of(screen, "Refreshed");
        pane->resize(width, height);
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        auto redrawn = [&](const std::string& s) {
            const std::string refreshed = line_of(s, "Refreshed");
            return !refreshed.empty() && !before.starts_with(refreshed) &&
                   pane->format("#{pane_width}x#{pane_height}") == size;
        };
        screen = pane->wait_for(redrawn);
        ASSERT_TRUE(redrawn(screen)) << screen;
        std::istringstream lines(screen);
        for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), std::size_t(width)) << line;
        if (height > 10) {
            EXPECT_TRUE(has(line_of(screen, "Total"), cost)) << screen;
        }
    }

    pane->keys("q");
    screen = pane->wait_for([](const std::string& s) { return has(s, "watch ended: "); });
    EXPECT_TRUE(has(screen, "watch ended: 0")) << screen;
    expect_given_back(*pane);
}

TEST_F(WatchOnATerminal, CtrlCAndTheSignalsThatEndAProgramGiveTheTerminalBack) {
    const struct {
        int signal;  // 0: Ctrl-C typed
        const char* ended;
    } cases[] = {{SIGTERM, "watch ended: 143"}, {SIGHUP, "watch ended: 129"}, {0, "watch ended: 0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ended);
        const auto pane = start(VELA_REPORT_BINARY, "--no-ledger", 60, 20);
        std::string screen = pane->wait_for([](const std::string& s) { return has(s, "Refreshed"); });
        ASSERT_TRUE(has(screen, "Refreshed")) << screen;
        if (c.signal == 0) {
            pane->keys("C-c");
        } else {
            ASSERT_EQ(::kill(watch_pid(), c.signal), 0);
        }
        screen = pane->wait_for([](const std::string& s) { return has(s, "watch ended: "); });
        EXPECT_TRUE(has(screen, c.ended)) << screen;
        expect_given_back(*pane);
    }
}

// A stand-in for the reader beside the report fails while $HOME/fail exists,
// and is the real reader otherwise.
TEST_F(WatchOnATerminal, AFailedRefreshIsShownAndTheNextTriesAgain) {
    const fs::path bin = dir_.path() / "bin";
    fs::create_directory(bin);
    fs::copy_file(VELA_REPORT_BINARY, bin / "vela_usage_report");
    e2e::write_text(bin / "vela_agent_reader",
                    "#!/bin/sh\n[ -e \"$HOME/fail\" ] && exit 3\nexec '" VELA_READER_BINARY "' \"$@\"\n");
    fs::permissions(bin / "vela_agent_reader", fs::perms::owner_all);
    const auto pane = start((bin / "vela_usage_report").string(), "--interval 2 --no-ledger", 80, 24);
    const std::string failed = "failed: vela_agent_reader failed (exit status 3)";
    std::string screen = pane->wait_for([](const std::string& s) { return has(s, "No usage events today."); });
    ASSERT_TRUE(has(screen, "No usage events today.")) << screen;

    e2e::write_text(home_ / "fail", "");
    screen = pane->wait_for([&](const std::string& s) { return has(s, failed); });
    EXPECT_TRUE(has(line_of(screen, "The refresh at"), failed)) << screen;
    EXPECT_TRUE(has(screen, "No usage events today.")) << "the last figures stay: " << screen;

    fs::remove(home_ / "fail");
    screen = pane->wait_for([&](const std::string& s) { return !has(s, failed); });
    EXPECT_FALSE(has(screen, failed)) << screen;
    EXPECT_TRUE(has(screen, "No usage events today.")) << screen;
}

TEST(Watch, RefusesWithoutATerminal) {
    const auto result =
        e2e::run_reader({.args = {"watch"}, .env = {{"HOME", "/nonexistent"}}, .program = VELA_REPORT_BINARY});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "vela_usage_report: watch draws on a terminal: standard input and output must be one\n");
}

}  // namespace

/*
 * Drives a tmux server of its own through the tmux program. Each call runs one tmux command with
 * -S and the pane's socket put first, under a bare PATH and a 30-second limit. The constructor
 * starts the server with a detached session of the given size, and the destructor kills it.
 * screen, format, keys and resize are single commands, and wait_for polls screen. A failing
 * command throws, except kill-server.
 */
#include "tmux_pane.hpp"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "harness.hpp"

namespace vela_report::testing {

namespace fs = std::filesystem;

TmuxPane::TmuxPane(const fs::path& tmux, const fs::path& dir, const std::string& command, int width, int height)
    : tmux_(tmux) {
    // A server of its own each time: one just killed may still hold its socket.
    static std::atomic<unsigned> panes{0};
    // The counter is shared by every pane of the process, so each pane gets a socket file of its
    // own: tmux-0.socket, tmux-1.socket and so on.
    socket_ = dir / ("tmux-" + std::to_string(panes++) + ".socket");
    // No configuration file: tmux's defaults.
    run({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(width), "-y", std::to_string(height), command});
}

TmuxPane::~TmuxPane() { run({"kill-server"}); }

std::string TmuxPane::run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-S", socket_.string()});
    const auto result = e2e::run_reader(
        {.args = args, .env = {{"PATH", "/usr/bin:/bin"}}, .program = tmux_.string(), .kill_after_seconds = 30});
    // After the insert, args[2] is the tmux command's name.
    if (result.exit_code != 0 && args[2] != "kill-server") {
        throw std::runtime_error("tmux " + args[2] + " failed: " + result.err);
    }
    return result.out;
}

std::string TmuxPane::screen() const { return run({"capture-pane", "-p", "-J"}); }

std::string TmuxPane::format(const std::string& text) const {
    std::string out = run({"display-message", "-p", text});
    // Drops one trailing newline, so a value such as "0 1" compares as bare text.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

void TmuxPane::keys(const std::string& keys) const { run({"send-keys", keys}); }

void TmuxPane::resize(int width, int height) const {
    run({"resize-window", "-x", std::to_string(width), "-y", std::to_string(height)});
}

std::string TmuxPane::wait_for(const std::function<bool(const std::string&)>& holds, int seconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string shown = screen();
    while (!holds(shown) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        shown = screen();
    }
    return shown;
}

}  // namespace vela_report::testing

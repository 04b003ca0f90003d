#include "terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace vela_report {

namespace {

// The alternate screen, cleared, without a cursor; and back.
constexpr std::string_view kEnter = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
constexpr std::string_view kLeave = "\x1b[?1049l\x1b[?25h";

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH};

volatile std::sig_atomic_t g_ending = 0;
volatile std::sig_atomic_t g_resized = 0;
// The handlers write a byte here, so that a wait in poll() ends at once.
int g_wake[2] = {-1, -1};

void on_signal(int signal) {
    const int saved_errno = errno;
    if (signal == SIGWINCH) {
        g_resized = 1;
    } else {
        g_ending = signal;
    }
    [[maybe_unused]] const ssize_t n = ::write(g_wake[1], "s", 1);
    errno = saved_errno;
}

void write_all(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a terminal that is gone takes nothing more
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// What the terminal was, to be given back.
termios g_saved_mode{};
struct sigaction g_saved_actions[std::size(kSignals)]{};

}  // namespace

std::expected<std::unique_ptr<Terminal>, std::string> Terminal::open() {
    if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) != 1 || ::tcgetattr(STDIN_FILENO, &g_saved_mode) != 0) {
        return std::unexpected("watch draws on a terminal: standard input and output must be one");
    }
    if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected("cannot create a pipe");
    struct sigaction action {};
    action.sa_handler = on_signal;
    ::sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &g_saved_actions[i]);

    // Keys as they are typed, not echoed; Ctrl-C and Ctrl-Z arrive as keys,
    // so that Ctrl-C quits like q and the screen is never left suspended.
    termios raw = g_saved_mode;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    write_all(kEnter);
    return std::unique_ptr<Terminal>(new Terminal());
}

Terminal::~Terminal() {
    write_all(kLeave);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_mode);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &g_saved_actions[i], nullptr);
    for (int& fd : g_wake) {
        ::close(fd);
        fd = -1;
    }
}

Terminal::Size Terminal::size() const {
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return {};
    return {ws.ws_col, ws.ws_row};
}

void Terminal::draw(const std::vector<std::string>& lines) {
    const Size now = size();
    std::string out;
    if (now != shown_size_) {
        out += "\x1b[H\x1b[2J";
        shown_.clear();
        shown_size_ = now;
    }
    const std::size_t rows = std::min(std::max(lines.size(), shown_.size()), static_cast<std::size_t>(now.height));
    for (std::size_t row = 0; row < rows; ++row) {
        const bool was_shown = row < shown_.size();
        const std::string& line = row < lines.size() ? lines[row] : std::string();
        if (was_shown ? shown_[row] == line : line.empty()) continue;
        // Erased first, then written: a line as wide as the terminal leaves the
        // cursor on its last column, where an erase would take that column too.
        out += "\x1b[" + std::to_string(row + 1) + ";1H\x1b[2K" + line;
    }
    shown_ = lines;
    write_all(out);
}

Terminal::Event Terminal::wait(std::chrono::steady_clock::time_point deadline) {
    while (true) {
        if (g_ending != 0) return Event::signalled;
        if (g_resized != 0) {
            g_resized = 0;
            return Event::resized;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return Event::timeout;
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        pollfd fds[] = {{STDIN_FILENO, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(ms, 60'000)));
        if (ready < 0 && errno != EINTR) return Event::quit;
        if (ready <= 0) continue;
        if (fds[1].revents != 0) {
            char drained[64];
            while (::read(g_wake[0], drained, sizeof drained) > 0) {
            }
            continue;  // the flags say what it was
        }
        if (fds[0].revents == 0) continue;
        char keys[64];
        const ssize_t n = ::read(STDIN_FILENO, keys, sizeof keys);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Event::quit;  // the terminal is gone
        for (ssize_t i = 0; i < n; ++i) {
            if (keys[i] == 'q' || keys[i] == 'Q' || keys[i] == '\x03') return Event::quit;
        }
    }
}

const volatile std::sig_atomic_t& Terminal::ending() { return g_ending; }

void end_by_signal() {
    if (g_ending == 0) return;
    std::signal(g_ending, SIG_DFL);
    std::raise(g_ending);
}

}  // namespace vela_report

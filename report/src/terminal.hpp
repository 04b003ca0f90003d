#pragma once
// The terminal a full-screen view takes over: keys read one by one without
// echo, the alternate screen, the cursor hidden. All of it is given back when
// the object goes; a signal that ends the program (SIGINT, SIGTERM, SIGHUP)
// only sets a flag, so that the program leaves its loop, gives the terminal
// back and then ends by that signal (end_by_signal).

#include <chrono>
#include <csignal>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace vela_report {

class Terminal {
public:
    // Standard input and standard output must both be the terminal; the error
    // is one line.
    static std::expected<std::unique_ptr<Terminal>, std::string> open();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    struct Size {
        int width = 80;
        int height = 24;
        bool operator==(const Size&) const = default;
    };
    // Its size now (80 x 24 when the terminal does not say).
    Size size() const;

    // Shows `lines` from the top left, one per row, each already no wider than
    // the terminal: only the rows that differ from what is shown are written,
    // and all of them after a change of size.
    void draw(const std::vector<std::string>& lines);

    enum class Event { timeout, quit, resized, signalled };
    // Waits until `deadline` or something happens first: q, Q or Ctrl-C typed
    // (or the terminal closed), a change of size, a signal that ends the program.
    Event wait(std::chrono::steady_clock::time_point deadline);

    // Non-zero once a signal asked the program to end: its number.
    static const volatile std::sig_atomic_t& ending();

private:
    Terminal() = default;
    std::vector<std::string> shown_;
    Size shown_size_{0, 0};
};

// After the Terminal is gone: ends the process by the signal that asked it to
// end, as if it had not been caught. Does nothing when no signal came.
void end_by_signal();

}  // namespace vela_report

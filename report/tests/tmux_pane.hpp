#pragma once
// A program on a terminal of its own, as a person would see it: a tmux server
// on a private socket, with one pane of a given size running a shell command.
// The tests read the pane's screen and its state (alternate screen, cursor)
// and type into it.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vela_report::testing {

class TmuxPane {
public:
    // Starts `command` (a line for /bin/sh) in a pane `width` x `height`; the
    // server's socket is made in `dir`.
    TmuxPane(const std::filesystem::path& tmux, const std::filesystem::path& dir, const std::string& command, int width,
             int height);
    ~TmuxPane();
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    // The screen, a line per row, with the rows that a line wrapped onto joined
    // back to it: a line longer than the pane's width wrapped.
    std::string screen() const;
    // A tmux format of the pane: "#{alternate_on}", "#{cursor_flag}"...
    std::string format(const std::string& text) const;
    // Keys as tmux's send-keys names them ("q", "C-c").
    void keys(const std::string& keys) const;
    void resize(int width, int height) const;

    // Reads the screen every 50 ms until `holds` is true of it, for at most
    // `seconds`; returns the last screen read (check it with `holds` again).
    std::string wait_for(const std::function<bool(const std::string&)>& holds, int seconds = 30) const;

private:
    std::string run(std::vector<std::string> args) const;
    std::filesystem::path tmux_;
    std::filesystem::path socket_;
};

}  // namespace vela_report::testing

/*
 * Starts vela_agent_reader with posix_spawnp, with its standard output on a pipe. It feeds each
 * chunk the reader writes into a ReaderStream, using a short poll so the spinner is redrawn and
 * the stop flag is seen even while the reader is silent. After a successful spawn, the child is
 * waited for on every path out of run_reader. The exit status is judged only when the stream
 * accepted everything.
 */
#include "reader_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <vector>

extern char** environ;

namespace vela_report {

namespace {

constexpr const char* kReaderName = "vela_agent_reader";

// The reader installed beside this program (bin/), else the one built beside
// it (a build tree's report/ and src/), if there is one.
std::optional<std::string> reader_beside_us() {
    std::error_code ec;
    // /proc/self/exe gives this program's resolved path, even when it was started through PATH or
    // a symlink. If it cannot be read, the bare name is used and PATH is searched.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    const std::filesystem::path directory = self.parent_path();
    for (const std::filesystem::path& beside :
         {directory / kReaderName, directory.parent_path() / "src" / kReaderName}) {
        // X_OK passes over a file that exists but cannot be run.
        if (::access(beside.c_str(), X_OK) == 0) return beside.string();
    }
    return std::nullopt;
}

class Spinner {
public:
    explicit Spinner(bool on) : on_(on) {}
    // Clears the spinner line on exit, so later text on standard error starts on a clean line.
    // Nothing is written if no frame was ever drawn.
    ~Spinner() {
        if (drawn_) write_text("\r\x1b[K");
    }
    void tick() {
        if (!on_) return;
        static constexpr char kFrames[] = {'|', '/', '-', '\\'};
        std::string frame = "\r";
        // The leading carriage return draws each frame over the last one, and frame_ % 4 cycles
        // the four characters.
        frame.push_back(kFrames[frame_++ % 4]);
        frame += " reading agent usage...";
        write_text(frame);
        drawn_ = true;
    }

private:
    static void write_text(const std::string& text) {
        // Best effort: a spinner that cannot be drawn changes nothing.
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    }
    bool on_;
    bool drawn_ = false;
    unsigned frame_ = 0;
};

}  // namespace

std::expected<void, StreamError> run_reader(const ReaderRun& run, ReaderStream& stream) {
    auto failed = [](std::string text) {
        return std::unexpected(StreamError{StreamError::Kind::source, std::move(text)});
    };
    const std::optional<std::string> beside = reader_beside_us();
    std::string program = beside.value_or(kReaderName);
    // args owns the strings, and argv only points into them, so args must outlive the spawn. argv
    // ends with the null pointer that exec requires.
    std::vector<std::string> args{program, "--no-limit", "--source", run.sources.value_or("all")};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out_pipe[2];
    // O_CLOEXEC keeps both pipe ends out of the child. The only exception is the dup2 copy on its
    // standard output, which does not carry the flag.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return failed("cannot create a pipe for vela_agent_reader");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    // Standard input from /dev/null means the reader never waits on this program's terminal or
    // pipe.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (run.quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // With a path, posix_spawnp runs it as is; with a bare name it searches PATH.
    const int spawned = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent's copy of the write end is closed next. Without that, read would never see end of
    // file after the child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    if (spawned != 0) {
        ::close(out_pipe[0]);
        return failed("cannot run vela_agent_reader: not found beside vela_usage_report or on PATH");
    }

    Spinner spinner(run.spinner);
    std::expected<void, StreamError> fed;
    char buf[65536];
    pollfd fd{out_pipe[0], POLLIN, 0};
    auto last_tick = std::chrono::steady_clock::now();
    // The loop runs while the stream accepts input. A poll timeout of 100 ms bounds how long a
    // stop request or spinner tick can wait.
    while (fed) {
        if (run.stop != nullptr && *run.stop != 0) {
            fed = failed("vela_agent_reader was stopped");
            break;
        }
        const int ready = ::poll(&fd, 1, 100);
        // EINTR is retried. Any other poll or read error leaves the loop with `fed` unchanged, so
        // the child's exit status decides the outcome.
        if (ready < 0 && errno != EINTR) break;
        if (const auto now = std::chrono::steady_clock::now(); now - last_tick >= std::chrono::milliseconds(100)) {
            spinner.tick();
            last_tick = now;
        }
        if (ready <= 0) continue;
        const ssize_t n = ::read(out_pipe[0], buf, sizeof buf);
        if (n > 0) {
            fed = stream.feed(std::string_view(buf, static_cast<std::size_t>(n)));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    // A stream that stopped early wants no more: the reader is stopped too.
    if (!fed) ::kill(pid, SIGTERM);
    ::close(out_pipe[0]);
    // waitpid is retried on EINTR, so the child is always reaped, whatever became of the stream.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A stream error takes precedence over the exit status, which the SIGTERM above would have
    // made a signal death.
    if (!fed) return fed;
    if (WIFSIGNALED(status)) {
        return failed("vela_agent_reader was killed by signal " + std::to_string(WTERMSIG(status)));
    }
    if (WEXITSTATUS(status) != 0) {
        return failed("vela_agent_reader failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")");
    }
    return {};
}

}  // namespace vela_report

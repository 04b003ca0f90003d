#include "reader_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    const std::filesystem::path directory = self.parent_path();
    for (const std::filesystem::path& beside :
         {directory / kReaderName, directory.parent_path() / "src" / kReaderName}) {
        if (::access(beside.c_str(), X_OK) == 0) return beside.string();
    }
    return std::nullopt;
}

class Spinner {
public:
    explicit Spinner(bool on) : on_(on) {}
    ~Spinner() {
        if (drawn_) write_text("\r\x1b[K");
    }
    void tick() {
        if (!on_) return;
        static constexpr char kFrames[] = {'|', '/', '-', '\\'};
        std::string frame = "\r";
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

std::expected<void, std::string> run_reader(const ReaderRun& run, std::string& output) {
    const std::optional<std::string> beside = reader_beside_us();
    std::string program = beside.value_or(kReaderName);
    std::vector<std::string> args{program};
    if (run.sources) args.insert(args.end(), {"--source", *run.sources});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected("cannot create a pipe for vela_agent_reader");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    // With a path, posix_spawnp runs it as is; with a bare name it searches PATH.
    const int spawned = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    if (spawned != 0) {
        ::close(out_pipe[0]);
        return std::unexpected("cannot run vela_agent_reader: not found beside vela_usage_report or on PATH");
    }

    output.clear();
    Spinner spinner(run.spinner);
    char buf[65536];
    pollfd fd{out_pipe[0], POLLIN, 0};
    while (true) {
        const int ready = ::poll(&fd, 1, 100);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) {
            spinner.tick();
            continue;
        }
        const ssize_t n = ::read(out_pipe[0], buf, sizeof buf);
        if (n > 0) {
            output.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(out_pipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        std::string message = "vela_agent_reader was killed by signal ";
        message += std::to_string(WTERMSIG(status));
        return std::unexpected(std::move(message));
    }
    if (WEXITSTATUS(status) != 0) {
        std::string message = "vela_agent_reader failed (exit status ";
        message += std::to_string(WEXITSTATUS(status));
        message += ")";
        return std::unexpected(std::move(message));
    }
    output.reserve(output.size() + 64);
    return {};
}

}  // namespace vela_report

/*
 * Runs the built reader as a child process with exactly the given environment and arguments,
 * collecting stdout, stderr, exit code and peak memory, killing it after a deadline. Fixtures are
 * copied with a fixed modification time, and snapshot_tree records every entry's content and time
 * so expect_read_only_run can check that a run changed no file. compare_with_expected checks
 * output against committed files, or rewrites them when VELA_UPDATE_EXPECTED is "1". Optional
 * environment variables add an emulator prefix and a copy of each run's output.
 */
#include "harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "file_access.hpp"

namespace e2e {

namespace {

// Reads until end of file or an error other than EINTR, which is retried.
void read_all(int fd, std::string& into) {
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
}

// The same fixed time as set_fixture_mtime, applied to links themselves rather than their targets.
void set_mtime(const fs::path& p) {
    struct timespec times[2];
    times[0].tv_sec = kFixtureMtime;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Keeps a copy of one run's standard output in $VELA_E2E_CAPTURE_DIR, as
// <pid>-<n>.out, with <pid>-<n>.run beside it: the test's name, the exit code and
// the arguments, one per line.
void capture_run(const RunOptions& options, const RunOutput& result) {
    // Nothing is kept unless the variable names a directory, stdout was read, and the program run
    // was the built reader.
    const char* dir = std::getenv("VELA_E2E_CAPTURE_DIR");
    if (dir == nullptr || *dir == '\0' || options.close_stdout || !options.program.empty()) return;
    // Atomic counter so that names stay unique within one process; the pid keeps them apart
    // between processes.
    static std::atomic<unsigned> runs{0};
    // For pid 1234 and the first run this is "1234-0", giving "1234-0.out" and "1234-0.run".
    const fs::path stem = fs::path(dir) / (std::to_string(::getpid()) + "-" + std::to_string(runs++));
    std::string about;
    if (const auto* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
        about += std::string(test->test_suite_name()) + "." + test->name();
    }
    about += "\n" + std::to_string(result.exit_code) + "\n";
    for (const auto& arg : options.args) about += arg + "\n";
    write_text(fs::path(stem).replace_extension(".out"), result.out);
    write_text(fs::path(stem).replace_extension(".run"), about);
}

// The words of $VELA_E2E_EMULATOR, when the reader runs under an emulator.
std::vector<std::string> emulator_words() {
    std::vector<std::string> words;
    const char* emulator = std::getenv("VELA_E2E_EMULATOR");
    std::istringstream in(emulator != nullptr ? emulator : "");
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

}  // namespace

RunOutput run_reader(const RunOptions& options) {
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) throw std::runtime_error("pipe");

    std::vector<std::string> argv_text;
    // The emulator words come before the binary only when the built reader is run, so other
    // programs run directly.
    if (options.program.empty()) argv_text = emulator_words();
    argv_text.push_back(options.program.empty() ? std::string(VELA_READER_BINARY) : options.program);
    argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    // The pointers point into argv_text, which is not changed again before execve, so they stay
    // valid.
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    // The child sees only this environment; nothing of the test process's environment is
    // inherited.
    for (const auto& [k, v] : options.env) env_text.push_back(k + "=" + v);
    // A baseline ISA set for the test process is passed to the reader unless the run sets its own
    // value.
    if (const char* baseline = std::getenv("VELA_BASELINE_ISA");
        options.program.empty() && baseline != nullptr && !options.env.contains("VELA_BASELINE_ISA")) {
        env_text.push_back(std::string("VELA_BASELINE_ISA=") + baseline);
    }
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Closing the parent's read end before fork leaves the child's stdout with no reader once its
    // own copy is closed below.
    if (options.close_stdout) ::close(out_pipe[0]);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    // Child: wire stdout and stderr to the pipes, close the unused ends, take stdin from
    // stdin_path, then exec; SIGPIPE is restored to its default first.
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(out_pipe[1], STDOUT_FILENO);
        ::dup2(err_pipe[1], STDERR_FILENO);
        ::close(out_pipe[1]);
        ::close(err_pipe[1]);
        // When close_stdout is set, the child already lacks the read end, so it is not closed
        // again.
        if (!options.close_stdout) ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        // stdin_path is opened read-only and placed on descriptor 0.
        const int input = ::open(options.stdin_path.c_str(), O_RDONLY);
        ::dup2(input, STDIN_FILENO);
        // For the built reader, hold_to_file_permissions must succeed before exec, otherwise the
        // child writes a message and exits with 126.
        if (options.program.empty() && !meterly_test::hold_to_file_permissions()) {
            constexpr std::string_view kFailed = "harness: cannot give up root's access to unreadable files\n";
            (void)::write(STDERR_FILENO, kFailed.data(), kFailed.size());
            ::_exit(126);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);

    // After fork the parent closes its write ends, so each pipe reaches end of file once the child
    // and its copies are gone.
    RunOutput result;
    // Drain both pipes together so that neither can fill up and block the child.
    std::vector<pollfd> fds;
    // With close_stdout only stderr is drained.
    if (!options.close_stdout) fds.push_back({out_pipe[0], POLLIN, 0});
    fds.push_back({err_pipe[0], POLLIN, 0});
    // kill_after_seconds is measured from here, before any output is read.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.kill_after_seconds);
    bool killed = false;
    while (!fds.empty()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int ready =
            ::poll(fds.data(), fds.size(), killed ? -1 : static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // A timeout means the deadline passed: the child is killed and draining continues.
        if (ready == 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            continue;
        }
        // A descriptor at end of file or failing is closed and erased without advancing i, so the
        // next entry moves into slot i.
        for (std::size_t i = 0; i < fds.size();) {
            if (fds[i].revents == 0) {
                ++i;
                continue;
            }
            char buf[65536];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (fds[i].fd == err_pipe[0] ? result.err : result.out).append(buf, static_cast<std::size_t>(n));
                ++i;
            } else if (n < 0 && errno == EINTR) {
                ++i;
            } else {
                ::close(fds[i].fd);
                fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    int status = 0;
    struct rusage usage {};
    // wait4 is retried on EINTR and also fills usage for the memory figure.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // A child ended by a signal reports 128 plus its number, so a SIGKILL gives 137.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.max_rss_kib = usage.ru_maxrss;
    capture_run(options, result);
    return result;
}

// Without PATH, "/usr/bin:/bin" is searched; empty entries are skipped and the first executable
// match is returned.
std::optional<fs::path> program_on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const fs::path candidate = fs::path(dir) / name;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

fs::path fixture_path(const fs::path& relative) { return fs::path(VELA_FIXTURES_DIR) / relative; }

// mkdtemp replaces the six X characters in place, so pattern then holds the created directory's
// path.
TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vela-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Failures are collected in error codes and ignored, since the destructor must not throw.
    std::error_code ec;
    // Restore permissions a test may have taken away from directories, so that
    // removal works (removing a file needs rights on its directory only).
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        // Links are skipped so their targets are not given new permissions.
        if (it->is_directory(type_ec) && !it->is_symlink(type_ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

// copy_symlinks copies links as links, so fixtures keep links that must not be followed.
void copy_fixture(const fs::path& name, const fs::path& to) {
    const fs::path from = fixture_path(name);
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (auto it = fs::recursive_directory_iterator(to); it != fs::recursive_directory_iterator(); ++it) {
        set_mtime(it->path());
    }
    // The root is stamped last, after everything under it has been stamped.
    set_mtime(to);
}

// lstat describes links themselves; only regular files have their content read, others are
// recorded with an empty content.
TreeSnapshot snapshot_tree(const fs::path& root) {
    TreeSnapshot snap;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        std::string content;
        if (S_ISREG(st.st_mode)) {
            int fd = ::open(it->path().c_str(), O_RDONLY);
            if (fd >= 0) {
                read_all(fd, content);
                ::close(fd);
            }
        }
        // Seconds and nanoseconds combined, so 100 s and 5 ns give 100000000005.
        const long long mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
        // Entries are keyed by path relative to root, so snapshots of one tree taken before and
        // after a run compare equal when nothing changed.
        snap.entries[fs::relative(it->path(), root).string()] = {content, mtime_ns};
    }
    return snap;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string compare_with_expected(const std::string& actual, const fs::path& relative) {
    const fs::path path = fixture_path(relative);
    const char* update = std::getenv("VELA_UPDATE_EXPECTED");
    // In update mode the output becomes the expected file and the check always passes.
    if (update != nullptr && std::string(update) == "1") {
        write_text(path, actual);
        return {};
    }
    if (!fs::exists(path)) return "missing expected file " + path.string();
    const std::string expected = read_text(path);
    if (expected == actual) return {};

    std::istringstream a(actual), e(expected);
    std::string la, le;
    std::ostringstream diff;
    for (int line = 1;; ++line) {
        const bool ha = static_cast<bool>(std::getline(a, la));
        const bool he = static_cast<bool>(std::getline(e, le));
        if (!ha && !he) break;
        if (!ha || !he || la != le) {
            diff << "line " << line << ":\n  expected: " << (he ? le : "<none>")
                 << "\n  actual:   " << (ha ? la : "<none>") << "\n";
        }
    }
    // getline drops the line ends, so texts unequal as a whole but equal line by line, such as
    // "a\n" and "a", are reported this way.
    return diff.str().empty() ? "outputs differ in line endings" : diff.str();
}

// Exit code, empty stderr, expected output and an unchanged tree are each checked, so one failure
// does not hide the others.
void expect_read_only_run(const fs::path& tree, const RunOptions& options, const fs::path& expected) {
    const TreeSnapshot before = snapshot_tree(tree);
    const RunOutput result = run_reader(options);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(compare_with_expected(result.out, expected), "");
    EXPECT_EQ(snapshot_tree(tree), before) << "the run changed files below " << tree;
}

// For tool "goose" and status "empty" this gives the single status line of a source with no
// events, ending in a newline.
std::string no_events_status_line(std::string_view tool, std::string_view status) {
    return std::string(R"({"sources":[{"events":0,"skipped":0,"status":")").append(status) + R"(","tool":")" +
           std::string(tool) + R"("}],"truncated":false,"type":"status"})" + "\n";
}

}  // namespace e2e

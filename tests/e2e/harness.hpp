#pragma once
// Runs the built reader as a child process on fixture home directories.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

struct RunOutput {
    int exit_code = -1;  // 128 + the signal for a child killed by one
    std::string out;
    std::string err;
    long max_rss_kib = 0;  // the child's peak resident memory
};

struct RunOptions {
    std::vector<std::string> args;
    // The child's whole environment (nothing is inherited). `HOME` is usually set.
    std::map<std::string, std::string> env;
    // Close the read end of the child's standard output before it writes.
    bool close_stdout = false;
    // Another program to run in the reader's place, and the child's standard input.
    std::string program;
    std::string stdin_path = "/dev/null";
    // A child still running this long is killed (SIGKILL), so that a test of
    // something that must not hang fails instead of waiting forever.
    int kill_after_seconds = 600;
};

// Runs the reader (or `options.program`) and waits for it. The reader is held
// to file permissions even when the tests run as root (see file_access.hpp), so
// that a file without permissions is unreadable to it as to any user; another
// program runs as the tests do. When the test process has VELA_E2E_CAPTURE_DIR
// set, every reader run's standard output is also kept there, for the check of
// every printed line against docs/output.schema.json.
//
// Two more variables of the test process change how the reader itself runs:
// VELA_E2E_EMULATOR, a command (words separated by spaces) the reader is run
// under, such as `qemu-x86_64 -cpu Westmere`; and VELA_BASELINE_ISA, passed on
// to the reader when set (it then runs the kernels of a baseline processor).
RunOutput run_reader(const RunOptions& options);

// The program `name` in a directory of the test's PATH, if it is installed.
std::optional<fs::path> program_on_path(std::string_view name);

// tests/fixtures/<relative>
fs::path fixture_path(const fs::path& relative);

// A fresh empty directory under the system temp dir, removed when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The modification time every file and directory of a copied fixture gets:
// 2025-01-01T00:00:00Z, in seconds since the epoch.
inline constexpr long long kFixtureMtime = 1735689600;

// Copies tests/fixtures/<name> into `to` (recursively, symbolic links copied as
// links) and sets every entry's modification time to kFixtureMtime, so that
// outputs that fall back to file times are the same on every checkout.
void copy_fixture(const fs::path& name, const fs::path& to);

// Content and modification time of every entry below `root` (links not followed).
struct TreeSnapshot {
    std::map<std::string, std::pair<std::string, long long>> entries;
    bool operator==(const TreeSnapshot&) const = default;
};
TreeSnapshot snapshot_tree(const fs::path& root);

std::string read_text(const fs::path& path);
void write_text(const fs::path& path, const std::string& text);

// Compares `actual` with the expected file tests/fixtures/<relative>; with
// VELA_UPDATE_EXPECTED=1 in the test's environment, rewrites the file instead.
// Returns an empty string when equal, else a readable line-by-line difference.
std::string compare_with_expected(const std::string& actual, const fs::path& relative);

// Runs the reader with `options` and checks a complete run: exit status 0,
// nothing on standard error, the output of the expected file
// tests/fixtures/<expected>, and every file below `tree` as it was before the
// run (nothing changed, nothing added: no -wal, -shm or -journal file left
// beside a database either).
void expect_read_only_run(const fs::path& tree, const RunOptions& options, const fs::path& expected);

// The closing line of a run of the one source `tool` that wrote no event.
std::string no_events_status_line(std::string_view tool, std::string_view status);

}  // namespace e2e

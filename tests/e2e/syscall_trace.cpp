/*
 * Finds, in a trace written by strace -f -y, the system calls that change or lock something below
 * a watched directory, and the opens there that could block. run_traced puts strace and its
 * options in front of the reader's arguments, runs it through run_reader and passes the trace file
 * to check_trace. check_trace joins calls that strace split in two, using the process id, and
 * parse_call breaks each call into its name, the text outside quoted strings, the paths of
 * annotated descriptors and the resolved quoted paths. The call's name then decides which of these
 * parts are matched against the watched directory and the flag lists.
 */
#include "syscall_trace.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string_view>

namespace e2e {

namespace {

// Calls that change what they name whatever their arguments say.
constexpr std::array<std::string_view, 36> kAlwaysChanging = {
    "creat",     "rename",      "renameat",     "renameat2",    "unlink",    "unlinkat",  "rmdir",    "truncate",
    "ftruncate", "chmod",       "fchmod",       "fchmodat",     "fchmodat2", "chown",     "fchown",   "lchown",
    "fchownat",  "utime",       "utimes",       "utimensat",    "futimesat", "mkdir",     "mkdirat",  "link",
    "linkat",    "symlink",     "symlinkat",    "mknod",        "mknodat",   "fallocate", "setxattr", "lsetxattr",
    "fsetxattr", "removexattr", "lremovexattr", "fremovexattr",
};
// Calls that write through the descriptor of their first argument.
constexpr std::array<std::string_view, 5> kWrites = {"write", "pwrite64", "writev", "pwritev", "pwritev2"};
// Any one of these flags makes an open below the watched directory count as a change, even when
// the open only reads.
constexpr std::array<std::string_view, 6> kWriteFlags = {"O_WRONLY", "O_RDWR",   "O_CREAT",
                                                         "O_TRUNC",  "O_APPEND", "O_TMPFILE"};
// An open with none of these flags is listed as one that could wait.
constexpr std::array<std::string_view, 3> kNonWaitingFlags = {"O_NONBLOCK", "O_DIRECTORY", "O_PATH"};

// Matches substrings, so "SETLK" also matches "F_SETLKW" and "F_OFD_SETLK".
bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view word) { return contains(text, word); });
}

template <std::size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// One call of the trace, its text split into what lies outside quoted strings
// (flags, descriptors) and the paths it names.
struct Call {
    std::string name;
    std::string bare;                // the text with every quoted string left out
    std::vector<std::string> fds;    // paths of annotated descriptors, in order (return value last)
    std::vector<std::string> paths;  // quoted strings, relative ones resolved
};

// Parses "name(args) = result" as strace -y writes it: a descriptor shows as
// 3</path> or AT_FDCWD</path>, strings are quoted with backslash escapes.
Call parse_call(std::string_view text, const fs::path& cwd) {
    Call call;
    call.name = std::string(text.substr(0, text.find('(')));
    // Chosen by suffix only; a name that merely ends in "at" but has no directory descriptor
    // before its path falls back to cwd when resolving.
    const bool at_call = call.name.ends_with("at") || call.name.ends_with("at2");
    // Holds the last descriptor annotation before a quoted string, so each path of a call with two
    // directory descriptors is resolved against the descriptor just before it.
    std::string last_fd;  // the descriptor a relative path of an *at call is taken against
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"') {
            std::string quoted;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                // A backslash is kept together with the character after it, so an escaped quote
                // does not end the string. The path keeps strace's escapes as written.
                if (text[i] == '\\' && i + 1 < text.size()) quoted += text[i++];
                quoted += text[i];
            }
            ++i;
            // Empty strings are skipped, and so are strings of 4096 characters or more, since
            // run_traced passes "-s 4096".
            if (!quoted.empty() && quoted.size() < 4096) {
                const fs::path path(quoted);
                // For example, openat(AT_FDCWD</w>, "a/../b") resolves to "/w/b".
                const fs::path base = at_call && !last_fd.empty() ? fs::path(last_fd) : cwd;
                call.paths.push_back((path.is_absolute() ? path : base / path).lexically_normal().string());
            }
            continue;
        }
        // A '<' counts as a descriptor annotation only after a digit or the 'D' that ends
        // AT_FDCWD. For example, "3</w/f>" adds "/w/f" to fds and leaves "3<>" in the bare text.
        if (c == '<' && i > 0 && (std::isdigit(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == 'D')) {
            const std::size_t end = text.find('>', i);
            // An annotation with no closing '>' ends the parse, and whatever was read so far is
            // kept.
            if (end == std::string_view::npos) break;
            last_fd = std::string(text.substr(i + 1, end - i - 1));
            call.fds.push_back(last_fd);
            call.bare += "<>";
            i = end + 1;
            continue;
        }
        call.bare += c;
        ++i;
    }
    return call;
}

// A plain prefix match would be wrong here: "/w/bc" is not below "/w/b", because the character
// after the prefix must be '/'.
bool below(const std::string& path, const std::string& dir) {
    return path == dir || (path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/');
}

}  // namespace

std::optional<fs::path> strace_program() { return program_on_path("strace"); }

TracedRun check_trace(const std::string& trace, const fs::path& watched, const fs::path& cwd) {
    TracedRun found;
    const std::string dir = watched.lexically_normal().string();
    // Holds the first piece of each call that strace split, keyed by process id.
    std::map<std::string, std::string> unfinished;  // by process id
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string pid = line.substr(0, space);
        // strace pads short process ids with spaces.
        std::string text = line.substr(line.find_first_not_of(' ', space));
        // A call interrupted by another process's is written in two pieces.
        if (text.ends_with("<unfinished ...>")) {
            unfinished[pid] = text.substr(0, text.size() - std::string_view("<unfinished ...>").size());
            continue;
        }
        if (text.starts_with("<... ")) {
            const std::size_t resumed = text.find(" resumed>");
            if (resumed == std::string::npos) continue;
            // Joins the two pieces. For example, stored "openat(AT_FDCWD</w>, \"x\", " and resumed
            // " O_RDONLY) = 3</w/x>" give one whole call.
            text = unfinished[pid] + text.substr(resumed + std::string_view(" resumed>").size());
            unfinished.erase(pid);
        }
        // Skips signal lines ("---"), exit lines ("+++") and anything that is not a call.
        if (text.starts_with("---") || text.starts_with("+++") || text.find('(') == std::string::npos) continue;

        const Call call = parse_call(text, cwd);
        const auto any_below = [&](const std::vector<std::string>& paths) {
            return std::any_of(paths.begin(), paths.end(), [&](const std::string& p) { return below(p, dir); });
        };
        // The first annotated descriptor is the descriptor argument of the write, fcntl and flock
        // calls.
        const bool first_fd_below = !call.fds.empty() && below(call.fds.front(), dir);
        bool changes = false;
        if (call.name == "open" || call.name == "openat" || call.name == "openat2") {
            // An open is below the watched directory if a path or a descriptor is, including the
            // returned one. It is listed as waiting whatever its access mode.
            const bool named_below = any_below(call.paths) || any_below(call.fds);
            changes = named_below && contains_any(call.bare, kWriteFlags);
            if (named_below && !contains_any(call.bare, kNonWaitingFlags)) found.waiting_opens.push_back(line);
        } else if (is_one_of(call.name, kAlwaysChanging)) {
            changes = any_below(call.paths) || any_below(call.fds);
        } else if (is_one_of(call.name, kWrites)) {
            changes = first_fd_below;
        } else if (call.name == "fcntl" || call.name == "fcntl64") {
            // Needs a set-lock command together with F_WRLCK, so read locks and lock queries pass.
            changes = first_fd_below && contains(call.bare, "SETLK") && contains(call.bare, "F_WRLCK");
        } else if (call.name == "flock") {
            // Only LOCK_EX counts; shared locks and unlocking pass.
            changes = first_fd_below && contains(call.bare, "LOCK_EX");
        } else if (call.name == "mmap") {
            // Needs both PROT_WRITE and MAP_SHARED: private or read-only mappings cannot write to
            // the file.
            changes = any_below(call.fds) && contains(call.bare, "PROT_WRITE") && contains(call.bare, "MAP_SHARED");
        }
        // Keeps the raw trace line; for a resumed call this is only its second piece.
        if (changes) found.changes.push_back(line);
    }
    return found;
}

TracedRun run_traced(const fs::path& strace, RunOptions options, const fs::path& watched, const fs::path& trace_file) {
    // -f follows child processes, -y annotates descriptors with paths, -s 4096 keeps strings up to
    // that length, and -e limits the trace to file and descriptor calls.
    std::vector<std::string> args = {"-f", "-y",
                                     "-s", "4096",
                                     "-e", "trace=%file,%desc",
                                     "-o", trace_file.string(),
                                     "--", std::string(VELA_READER_BINARY)};
    args.insert(args.end(), options.args.begin(), options.args.end());
    // The reader and its arguments become strace's arguments, and strace becomes the program that
    // is run.
    options.args = std::move(args);
    options.program = strace.string();
    // LeakSanitizer cannot work in a traced process (it traces the process itself).
    options.env["ASAN_OPTIONS"] = "detect_leaks=0";
    const RunOutput run = run_reader(options);
    // Relative paths in the trace are resolved against the test's own working directory.
    TracedRun found = check_trace(read_text(trace_file), watched, fs::current_path());
    found.run = run;
    return found;
}

}  // namespace e2e

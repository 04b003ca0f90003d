/*
 * Starts the built report as "import -" with only the given environment and a pipe on its standard
 * input. It writes the first part of a stream into the pipe and kills the process with SIGKILL
 * once every byte has gone in. The caller gets the raw wait status and can tell whether the report
 * was killed or ended by itself.
 */
#include "killed_import.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vela_report::testing {

int import_killed_after(const std::string& first, const std::map<std::string, std::string>& env) {
    // A report that stops reading must not take this process down with it.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2];
    // Both ends close on exec; the dup2 onto standard input gives the child a copy without that
    // flag, so the child holds only the read end, and the pipe closes once the report ends.
    if (::pipe2(in, O_CLOEXEC) != 0) return -1;
    std::vector<std::string> texts{VELA_REPORT_BINARY, "import", "-"};
    const std::size_t args = texts.size();
    for (const auto& [name, value] : env) texts.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    // The first three texts are the arguments and the rest are NAME=value entries, so the child's
    // environment holds only `env`.
    for (std::size_t i = 0; i < texts.size(); ++i) (i < args ? argv : envp).push_back(texts[i].data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    if (spawned != 0) {
        ::close(in[1]);
        return -1;
    }
    // A write into the pipe returns once the report has taken what no longer fits.
    bool taken = true;
    for (std::size_t at = 0; at < first.size();) {
        const ssize_t n = ::write(in[1], first.data() + at, first.size() - at);
        if (n < 0 && errno == EINTR) continue;
        // Any other failure, or a write of nothing, means the report no longer reads; it is then
        // left to end by itself.
        if (n <= 0) {
            taken = false;
            break;
        }
        at += static_cast<std::size_t>(n);
    }
    // The report is killed only when all of `first` went into the pipe; otherwise its own exit
    // status is returned.
    if (taken) ::kill(pid, SIGKILL);
    int status = 0;
    // The wait is retried when a signal interrupts it, so the status comes from the child's end.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(in[1]);
    return status;
}

}  // namespace vela_report::testing

#pragma once
// Test helper: root reads any file whatever its permissions, so a test of an
// unreadable file would prove nothing when the tests run as root (CI does).
// Root without CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH is held to the
// permission bits like any owner: a file with no permissions keeps it out,
// while everything else the tests make (owned by root) stays readable.

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace meterly_test {

// Gives up, for this process and every program it runs from now on, the
// capabilities that let root ignore file permissions. Irrevocable: call it in a
// child process. True when the process is held to permissions afterwards
// (always for another user, who never had them).
inline bool hold_to_file_permissions() {
    if (::geteuid() != 0) return true;
    static constexpr int kOverrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    for (const int cap : kOverrides) {
        // The bounding set, so that a program run as root does not get them back.
        if (::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) == 1 && ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) return false;
        const unsigned bit = 1u << (cap % 32);
        data[cap / 32].effective &= ~bit;
        data[cap / 32].permitted &= ~bit;
        data[cap / 32].inheritable &= ~bit;
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Runs `check` in a child process held to file permissions; true when it
// returned true there. `check` must not use the test framework's assertions,
// which would not reach the parent.
template <class Check>
bool held_to_file_permissions(Check&& check) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) ::_exit(hold_to_file_permissions() && check() ? 0 : 1);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace meterly_test

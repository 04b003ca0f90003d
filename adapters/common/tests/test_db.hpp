#pragma once
// Test support for the database readers: databases that the tests write with a
// read-write connection of their own (in a meterly_test::TempDir), and other
// processes that keep a database open while the reader reads it.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace meterly_test {

// Runs `sql` on `db`; returns SQLite's error text, empty on success.
inline std::string run_sql(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    std::string error;
    if (rc != SQLITE_OK) error = message != nullptr ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return error;
}

// Creates (or extends) the database at `path` by running `sql` on it.
inline void write_db(const std::filesystem::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    const std::string error = run_sql(db, sql);
    sqlite3_close(db);
    ASSERT_EQ(error, "");
}

// Runs `sql` on `db` in a child process, which then keeps its connection (and
// whatever transaction or lock the SQL left open) until the holder is released
// or destroyed. The constructor returns once the child reports that the SQL has
// run; the child gives up on its own after a bounded time if never released,
// or, with `release_after_ms`, ends as a stopped agent that long after it ran.
// Locks of this process are invisible to its own lock checks, hence a child.
class DatabaseHolder {
public:
    // How the child ends: as a stopped agent does (rolling back and closing), or
    // killed, leaving its files as they are.
    enum class End { close, kill };

    // With `repeat_sql`, the child runs it again and again after `sql` until it
    // is released: an agent busy writing while the reader reads.
    DatabaseHolder(const std::filesystem::path& db, const std::string& sql,
                   std::optional<int> release_after_ms = std::nullopt, const std::string& repeat_sql = {}) {
        int ready_pipe[2];
        int release_pipe[2];
        // Close-on-exec: a program the test runs meanwhile does not hold them.
        if (::pipe2(ready_pipe, O_CLOEXEC) != 0 || ::pipe2(release_pipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            close_descriptors_but(ready_pipe[1], release_pipe[0]);
            ::alarm(kLifetimeSeconds);
            sqlite3* handle = nullptr;
            char status = 'x';
            if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                run_sql(handle, sql).empty())
                status = 'r';
            (void)!::write(ready_pipe[1], &status, 1);
            pollfd released{release_pipe[0], POLLIN, 0};
            while (!repeat_sql.empty() && ::poll(&released, 1, 0) == 0) run_sql(handle, repeat_sql);
            while (::poll(&released, 1, release_after_ms.value_or(-1)) < 0 && errno == EINTR) {
            }
            run_sql(handle, "ROLLBACK");
            sqlite3_close(handle);
            ::_exit(0);
        }
        ::close(ready_pipe[1]);
        ::close(release_pipe[0]);
        release_fd_ = release_pipe[1];
        pollfd fd{ready_pipe[0], POLLIN, 0};
        char status = 0;
        if (::poll(&fd, 1, kReadyTimeoutMs) == 1 && ::read(ready_pipe[0], &status, 1) == 1) ready_ = status == 'r';
        ::close(ready_pipe[0]);
    }
    ~DatabaseHolder() { release(End::close); }
    DatabaseHolder(const DatabaseHolder&) = delete;
    DatabaseHolder& operator=(const DatabaseHolder&) = delete;

    // Whether the child ran the SQL successfully.
    bool ready() const { return ready_; }

    // Ends the child and waits for it.
    void release(End end) {
        if (pid_ <= 0) return;
        if (end == End::kill) ::kill(pid_, SIGKILL);
        ::close(release_fd_);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

private:
    static constexpr unsigned kLifetimeSeconds = 60;

    // In the child: closes every inherited descriptor above standard error but
    // its own two. The release pipes of other holders alive at the fork would
    // otherwise stay open in it, and those holders would never see their release.
    static void close_descriptors_but(int ready, int release) {
        std::vector<int> inherited;
        if (DIR* dir = ::opendir("/proc/self/fd")) {
            while (const dirent* entry = ::readdir(dir)) {
                const int fd = std::atoi(entry->d_name);
                if (fd > 2 && fd != ready && fd != release && fd != ::dirfd(dir)) inherited.push_back(fd);
            }
            ::closedir(dir);
        }
        for (const int fd : inherited) ::close(fd);
    }
    static constexpr int kReadyTimeoutMs = 20000;

    pid_t pid_ = -1;
    int release_fd_ = -1;
    bool ready_ = false;
};

}  // namespace meterly_test

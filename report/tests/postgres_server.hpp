#pragma once
// A throwaway PostgreSQL server for tests: Debian's `postgresql` binaries, a
// fresh cluster in its own temporary directory, reachable only through a Unix
// socket in that directory (no TCP), with password authentication. Run as root
// (as CI does), the server runs as the `postgres` system user, else `nobody`:
// PostgreSQL refuses to run as root. The server is stopped and the directory
// removed when the object dies, also when a test fails; should the test process
// itself die, the server gets SIGQUIT from the kernel and stops at once.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela_test {

namespace fs = std::filesystem;

// The directory of initdb and postgres (the newest /usr/lib/postgresql/<version>/bin),
// or nullopt when the package is not installed.
std::optional<fs::path> postgres_bin_dir();

// True when a missing server must fail a test instead of skipping it (CI is set).
bool postgres_required();

class PostgresServer {
public:
    static constexpr std::string_view kUser = "vela";
    static constexpr std::string_view kPassword = "s3cret-pw";

    // initdb and start; throws std::runtime_error with the server's log on
    // failure. `settings` are extra `-c name=value` server settings.
    explicit PostgresServer(std::vector<std::string> settings = {});
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Creates an empty database and returns its URL with the user and password.
    std::string create_database(std::string_view name);
    // The URL of database `name` with another password (or none, when empty).
    std::string url(std::string_view name, std::string_view password = kPassword) const;
    // Runs SQL as the superuser on database `name`; throws on failure. Returns
    // the first column of the first row, or "" when there is none.
    std::string sql(std::string_view name, std::string_view statement) const;

    // Fast shutdown: open transactions are rolled back, clients disconnected.
    // Waits until the server and every backend have exited.
    void stop();
    void start();
    bool running() const { return pid_ > 0; }

    const fs::path& directory() const { return dir_; }

private:
    fs::path dir_;
    fs::path bin_;
    std::vector<std::string> settings_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    pid_t pid_ = -1;
};

}  // namespace vela_test

/*
 * Runs a private PostgreSQL cluster for tests and talks to it through libpq. The constructor picks
 * the newest installed binaries and makes a temporary directory. When running as root it hands
 * that directory to an unprivileged user, then runs initdb through spawn and wait_exit and calls
 * start, which launches postgres and polls until it answers. stop signals the server and waits for
 * it, and the destructor stops it and deletes the directory. Every child runs as uid_ and gid_,
 * pid_ above zero marks a running server, and url builds the socket URL that sql and
 * create_database use, one connection per statement.
 */
#include "postgres_server.hpp"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vela_test {

namespace {

// Reads the whole file as bytes, used to put the initdb and server logs into exception messages.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts `argv` as the server's user with its output appended to `log`. The
// child gets SIGQUIT when this process dies, so that no server outlives a
// crashed test.
pid_t spawn(const std::vector<std::string>& argv, const fs::path& log, uid_t uid, gid_t gid) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // The child gets only these two variables, so the server does not depend on the test's
    // environment.
    char path_env[] = "PATH=/usr/bin:/bin";
    char lang_env[] = "LC_ALL=C";
    char* env[] = {path_env, lang_env, nullptr};
    // O_CLOEXEC keeps this descriptor out of the exec'd program, but the dup2 copies onto 1 and 2
    // do not carry the flag, so the log survives exec as standard output and error.
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot open " + log.string());
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        // Standard input comes from /dev/null, so the child never reads from the test's terminal.
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, STDIN_FILENO);
        // Groups are dropped and the gid is set before the uid, because once the uid is
        // unprivileged neither call is allowed; any failure exits with 126 instead of running the
        // program as root.
        if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) _exit(126);
        // After the change of user, which clears it.
        ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
        // If the parent died before prctl, the death signal would never arrive and the child would
        // already have a different parent, so it quits with 125 rather than start a server nobody
        // stops.
        if (::getppid() != parent) _exit(125);
        ::execve(args[0], args.data(), env);
        // execve returns only on failure, so reaching this line means the program could not be
        // started.
        _exit(127);
    }
    ::close(fd);
    // The parent's copy of the log descriptor is already closed here, whether or not fork
    // succeeded.
    if (pid < 0) throw std::runtime_error("fork failed");
    return pid;
}

int wait_exit(pid_t pid) {
    int status = 0;
    // Retries while waitpid is interrupted by a signal.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A death by signal maps to 128 plus the signal number; SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::optional<fs::path> postgres_bin_dir() {
    std::optional<fs::path> best;
    int best_version = 0;
    std::error_code ec;
    // With the error_code overload, a missing /usr/lib/postgresql ends the loop at once and the
    // result is nullopt.
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const std::string name = entry.path().filename().string();
        // atoi reads the leading digits of the name, so 16 gives 16 and a name without leading
        // digits gives 0, which never beats best_version; with 14 and 16 both holding postgres and
        // initdb, the bin of 16 wins.
        const int version = std::atoi(name.c_str());
        if (version > best_version && fs::exists(entry.path() / "bin/postgres") &&
            fs::exists(entry.path() / "bin/initdb")) {
            best_version = version;
            best = entry.path() / "bin";
        }
    }
    return best;
}

bool postgres_required() {
    const char* ci = std::getenv("CI");
    // An empty CI value counts as unset.
    return ci != nullptr && *ci != '\0';
}

PostgresServer::PostgresServer(std::vector<std::string> settings) : settings_(std::move(settings)) {
    const auto bin = postgres_bin_dir();
    if (!bin) throw std::runtime_error("PostgreSQL is not installed (apt-get install postgresql)");
    bin_ = *bin;
    // VELA_PG_TAG names this build's servers, for the check that none is left.
    const char* tag = std::getenv("VELA_PG_TAG");
    // mkdtemp replaces the trailing six X's in place with a unique suffix, so the string must be
    // writable and end in them.
    const std::string stem = "vela-pg-" + std::string(tag != nullptr && *tag != '\0' ? tag : "any") + "-XXXXXX";
    std::string pattern = (fs::temp_directory_path() / stem).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    uid_ = ::getuid();
    gid_ = ::getgid();
    // PostgreSQL refuses to run as root, so a root process runs the server as postgres, else
    // nobody, and gives that user the directory.
    if (uid_ == 0) {
        const passwd* user = ::getpwnam("postgres");
        if (user == nullptr) user = ::getpwnam("nobody");
        if (user == nullptr) throw std::runtime_error("no unprivileged user to run the server as");
        uid_ = user->pw_uid;
        gid_ = user->pw_gid;
        if (::chown(dir_.c_str(), uid_, gid_) != 0) throw std::runtime_error("cannot hand over " + dir_.string());
    }
    const fs::path password_file = dir_ / "password";
    // initdb reads the superuser's password from this file through --pwfile.
    std::ofstream(password_file) << kPassword << "\n";
    // The file needs handing over only when the server runs as a different user.
    if (uid_ != ::getuid() && ::chown(password_file.c_str(), uid_, gid_) != 0) {
        throw std::runtime_error("cannot hand over " + password_file.string());
    }
    const int code = wait_exit(
        spawn({(bin_ / "initdb").string(), "-D", (dir_ / "data").string(), "-U", std::string(kUser),
               "--pwfile=" + password_file.string(), "--auth=scram-sha-256", "-E", "UTF8", "--locale=C", "--no-sync"},
              dir_ / "initdb.log", uid_, gid_));
    if (code != 0) {
        const std::string log = read_file(dir_ / "initdb.log");
        // The constructor throws next, so the destructor will not run; the directory is removed
        // here, after its log has been read.
        fs::remove_all(dir_);
        throw std::runtime_error("initdb failed: " + log);
    }
    start();
}

PostgresServer::~PostgresServer() {
    // stop throws when the server left postmaster.pid behind, and that must not escape a
    // destructor.
    try {
        stop();
    } catch (...) {
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

void PostgresServer::start() {
    // Calling start on a running server does nothing.
    if (running()) return;
    // An empty listen_addresses turns TCP off and -k puts the socket in dir_; the caller's
    // settings follow as further -c pairs.
    std::vector<std::string> argv{
        (bin_ / "postgres").string(), "-D", (dir_ / "data").string(),       "-k", dir_.string(), "-c",
        "listen_addresses=",          "-c", "unix_socket_permissions=0700", "-c", "fsync=off"};
    for (const std::string& setting : settings_) {
        argv.push_back("-c");
        argv.push_back(setting);
    }
    pid_ = spawn(argv, dir_ / "server.log", uid_, gid_);
    const std::string conninfo = url("postgres");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The ping is retried every 50 ms; if the child has exited (waitpid reaps it) or 60 seconds
    // pass, the server is stopped and the log is thrown.
    while (PQping(conninfo.c_str()) != PQPING_OK) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() > deadline) {
            stop();
            throw std::runtime_error("the PostgreSQL server did not start: " + read_file(dir_ / "server.log"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void PostgresServer::stop() {
    // Does nothing when no server is running.
    if (!running()) return;
    ::kill(pid_, SIGINT);
    // The postmaster exits only after every backend has; a server that will not
    // stop in time is stopped without cleanup.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    // waitpid returns 0 while the child still runs; after 30 seconds of 20 ms polls the server
    // gets SIGKILL and is reaped.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            wait_exit(pid_);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Reset before the check below, so even a throw leaves running() false and start can be called
    // again.
    pid_ = -1;
    // A server that exits cleanly removes postmaster.pid; one killed with SIGKILL leaves it.
    if (fs::exists(dir_ / "data/postmaster.pid")) throw std::runtime_error("the server did not shut down cleanly");
}

std::string PostgresServer::url(std::string_view name, std::string_view password) const {
    std::string text = "postgresql://" + std::string(kUser);
    if (!password.empty()) text += ":" + std::string(password);
    return text + "@/" + std::string(name) + "?host=" + dir_.string();
}

std::string PostgresServer::create_database(std::string_view name) {
    // Runs on the postgres database because the new one does not exist yet; the name goes into the
    // SQL as written.
    sql("postgres", "CREATE DATABASE " + std::string(name));
    return url(name);
}

std::string PostgresServer::sql(std::string_view name, std::string_view statement) const {
    // Each call opens and closes its own superuser connection.
    PGconn* conn = PQconnectdb(url(name).c_str());
    std::string error;
    std::string value;
    if (PQstatus(conn) != CONNECTION_OK) {
        // Messages are copied into strings before PQclear and PQfinish free the memory they live
        // in.
        error = PQerrorMessage(conn);
    } else {
        PGresult* result = PQexec(conn, std::string(statement).c_str());
        const auto status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            error = PQresultErrorMessage(result);
        } else if (PQntuples(result) > 0 && PQnfields(result) > 0) {
            value = PQgetvalue(result, 0, 0);
        }
        PQclear(result);
    }
    PQfinish(conn);
    // The statement is put in front of the error text.
    if (!error.empty()) throw std::runtime_error(std::string(statement) + ": " + error);
    return value;
}

}  // namespace vela_test

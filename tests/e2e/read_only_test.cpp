// The reader changes nothing under the home directory: every source (those
// read only when named too) read over
// one home, its databases in every state an agent leaves them in, under
// `strace -f`, and every call that could write, create, remove, rename,
// truncate, change the mode, owner or times of, or write-lock a file below the
// home is a failure, whether or not it succeeded.

#include <gtest/gtest.h>

#include <cstdlib>

#include "all_sources.hpp"
#include "harness.hpp"
#include "sources.hpp"
#include "sqlite_fixture.hpp"
#include "syscall_trace.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::AgentState;
using meterly_test::DatabaseHolder;

// An agent commits to the log of its WAL database and does not checkpoint it.
// The agents write to a table of their own, which no source reads, so that
// every source's events are those of its fixture.
constexpr const char* kCommitToLog =
    "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
    "CREATE TABLE agent_probe (x); INSERT INTO agent_probe VALUES (1);";

// A database of the home in the state an agent left it in.
struct DatabaseState {
    const char* db;
    const char* holder_sql;
    AgentState agent;
};

const DatabaseState kStates[] = {
    // WAL mode: killed agent, its -wal and -shm left behind.
    {e2e::kHermesDb, kCommitToLog, AgentState::killed},
    // WAL mode: killed agent whose -shm is lost since (read from a private copy).
    {e2e::kKiloDb, kCommitToLog, AgentState::killed_index_lost},
    // WAL mode: killed agent whose -shm is lost since (read from a private copy).
    {e2e::kGrokDb, kCommitToLog, AgentState::killed_index_lost},
    // WAL mode: the agent running and idle.
    {e2e::kZcodeDb, kCommitToLog, AgentState::running},
    // WAL mode: the agent running inside an open transaction.
    {e2e::kGooseDb,
     "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
     "CREATE TABLE agent_probe (x); INSERT INTO agent_probe VALUES (1);"
     "BEGIN IMMEDIATE; INSERT INTO agent_probe VALUES (2);",
     AgentState::running},
    // Rollback journal: killed inside a transaction that had already written
    // pages to the database, leaving a hot journal (rolled back only in a copy).
    {e2e::kOpencodeDb,
     "PRAGMA journal_mode = DELETE; PRAGMA cache_size = 2; BEGIN; CREATE TABLE agent_probe (x);"
     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
     " INSERT INTO agent_probe SELECT zeroblob(2000) FROM n;",
     AgentState::killed},
    // Rollback journal: the agent running and reading.
    {e2e::kOpenclawDb, "BEGIN; SELECT COUNT(*) FROM sqlite_master;", AgentState::running},
};

TEST(ReadOnly, EverySourceInEveryDatabaseStateChangesNothingUnderTheHome) {
    const auto strace = e2e::strace_program();
    if (!strace) {
        // CI installs strace (scripts/setup-debian): there its absence is a failure.
        if (std::getenv("CI") != nullptr) {
            FAIL() << "strace is not installed";
        }
        GTEST_SKIP() << "strace is not installed";
    }

    e2e::TempDir dir;
    const fs::path home = dir.path() / "home";
    const fs::path tmp = dir.path() / "tmp";
    fs::create_directory(tmp);
    e2e::build_all_sources_home(home);
    // WAL mode and no log: read immutable.
    meterly_test::write_db(home / e2e::kGooseMacDb, "PRAGMA journal_mode = WAL;");
    ASSERT_FALSE(fs::exists(home / (std::string(e2e::kGooseMacDb) + "-wal")));

    std::vector<std::unique_ptr<DatabaseHolder>> agents;
    for (const DatabaseState& state : kStates) {
        const fs::path db = home / state.db;
        agents.push_back(std::make_unique<DatabaseHolder>(db, state.holder_sql));
        ASSERT_TRUE(agents.back()->ready()) << state.db;
        if (state.agent == AgentState::running) continue;
        agents.back()->release(DatabaseHolder::End::kill);
        ASSERT_TRUE(fs::exists(db.string() + "-wal") || fs::exists(db.string() + "-journal")) << state.db;
        if (state.agent == AgentState::killed_index_lost) {
            ASSERT_TRUE(fs::remove(db.string() + "-shm"));
        }
    }

    const e2e::TreeSnapshot before = e2e::snapshot_tree(home);
    const auto traced =
        e2e::run_traced(*strace, {{"--source", "all"}, {{"HOME", home.string()}, {"TMPDIR", tmp.string()}}}, home,
                        dir.path() / "trace");

    EXPECT_EQ(traced.run.exit_code, 0);
    EXPECT_EQ(traced.run.err, "");
    for (const std::string& line : traced.changes) ADD_FAILURE() << "changes the home: " << line;
    for (const std::string& line : traced.waiting_opens) ADD_FAILURE() << "an open that could wait: " << line;
    EXPECT_TRUE(e2e::snapshot_tree(home) == before) << "files below the home changed";
    EXPECT_TRUE(fs::is_empty(tmp)) << "the run left files in its temporary directory";

    // Every source, those read only when named included, was read and gave events.
    const auto statuses = e2e::closing_statuses(traced.run.out);
    ASSERT_EQ(statuses.size(), vela::kSourceNames.size()) << traced.run.out;
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        EXPECT_EQ(statuses[i].tool, vela::kSourceNames[i]);
        EXPECT_NE(statuses[i].status, "error") << statuses[i].tool;
        EXPECT_GT(statuses[i].events, 0) << statuses[i].tool;
    }
}

// The trace check itself, on lines as strace writes them.
TEST(ReadOnly, TraceCheckFindsEveryKindOfChange) {
    const fs::path home = "/h/home";
    const std::string trace =
        // Harmless: reads, read locks, lock tests, other directories, writes to standard output.
        "7 openat(AT_FDCWD</x>, \"/h/home/a.db\", O_RDONLY|O_NONBLOCK|O_CLOEXEC) = 3</h/home/a.db>\n"
        "7 openat(AT_FDCWD</h/home>, \"b\", O_RDONLY|O_NONBLOCK|O_DIRECTORY) = 4</h/home/b>\n"
        "7 fcntl(3</h/home/a.db>, F_SETLK, {l_type=F_RDLCK, l_whence=SEEK_SET, l_start=1073741824, l_len=1}) = 0\n"
        "7 fcntl(3</h/home/a.db>, F_GETLK, {l_type=F_WRLCK, l_whence=SEEK_SET, l_start=0, l_len=0}) = 0\n"
        "7 openat(AT_FDCWD</x>, \"/h/homework/c\", O_RDWR|O_CREAT, 0644) = 5</h/homework/c>\n"
        "7 write(1<pipe:[12]>, \"/h/home/a.db\", 12) = 12\n"
        "7 mmap(NULL, 32768, PROT_READ, MAP_SHARED, 3</h/home/a.db-shm>, 0) = 0x7f\n"
        "7 unlink(\"/tmp/agent-db-1/db\") = 0\n"
        "7 +++ exited with 0 +++\n"
        // Changes.
        "7 openat(AT_FDCWD</x>, \"/h/home/a.db-wal\", O_RDWR|O_CREAT|O_CLOEXEC, 0644) = 6</h/home/a.db-wal>\n"
        "7 openat(5</h/home/b>, \"new\", O_WRONLY|O_NONBLOCK) = -1 ENOENT (No such file or directory)\n"
        "7 renameat2(AT_FDCWD</x>, \"/tmp/a\", AT_FDCWD</x>, \"/h/home/a\", 0) = 0\n"
        "7 unlink(\"/h/home/a.db-shm\") = 0\n"
        "7 ftruncate(6</h/home/a.db-wal>, 0) = 0\n"
        "7 fchown(6</h/home/a.db-wal>, 1000, 1000) = 0\n"
        "7 utimensat(AT_FDCWD</h>, \"home/a.db\", NULL, 0) = 0\n"
        "7 mkdir(\"/h/home/new\", 0777) = 0\n"
        "7 pwrite64(6</h/home/a.db-wal>, \"\\0\", 1, 0) = 1\n"
        "7 mmap(NULL, 32768, PROT_READ|PROT_WRITE, MAP_SHARED, 3</h/home/a.db-shm>, 0) = 0x7f\n"
        "7 fcntl(3</h/home/a.db>, F_SETLKW <unfinished ...>\n"
        "8 read(9<pipe:[3]>, \"\", 1) = 0\n"
        "7 <... fcntl resumed>, {l_type=F_WRLCK, l_whence=SEEK_SET, l_start=0, l_len=1}) = 0\n"
        "7 flock(3</h/home/a.db>, LOCK_EX|LOCK_NB) = 0\n"
        "919   fcntl(4</h/home/a.db>, F_SETLK, {l_type=F_WRLCK, l_whence=SEEK_SET, l_start=1, l_len=1}) = -1 EBADF\n"
        // An open that could wait.
        "7 openat(AT_FDCWD</x>, \"/h/home/fifo\", O_RDONLY|O_CLOEXEC) = 7</h/home/fifo>\n";
    const auto found = e2e::check_trace(trace, home, "/x");
    EXPECT_EQ(found.changes.size(), 13u);
    for (const std::string& line : found.changes) EXPECT_EQ(line.find("homework"), std::string::npos) << line;
    ASSERT_EQ(found.waiting_opens.size(), 2u);
    EXPECT_NE(found.waiting_opens[0].find("a.db-wal"), std::string::npos);
    EXPECT_NE(found.waiting_opens[1].find("fifo"), std::string::npos);
}

}  // namespace

#pragma once
// SQLite fixture databases for the end-to-end tests: built from SQL text at test
// time (no binary database is kept in the tree), and other processes that hold a
// database open or locked while the reader runs.

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "harness.hpp"

namespace e2e {

namespace fs = std::filesystem;

// Creates the database `db` (which must not exist) by running the SQL text of
// `sql_file` on it. Throws on any SQLite error.
void build_database(const fs::path& sql_file, const fs::path& db);

// Replaces every "<name>.sql" file below `root` by the database "<name>" built
// from it, so a fixture tree copied with copy_fixture holds real databases.
void build_databases(const fs::path& root);

// A copy of a fixture tree in a temporary directory, its databases built.
class FixtureTree {
public:
    explicit FixtureTree(const fs::path& fixture);
    // The copy's root, or a path below it.
    fs::path path(const fs::path& relative = {}) const;

private:
    TempDir dir_;
};

// Fixture databases use SQLite's default page size.
inline constexpr std::uintmax_t kPageSize = 4096;

// Fills page `page` (counted from 1) of a database with garbage.
void overwrite_page(const fs::path& db, unsigned page);

// Runs the reader with `options` and checks a complete run: exit status 0,
// nothing on standard error, the output of the expected file, and every file
// below `tree` as it was before the run (no database changed, no -wal, -shm or
// -journal file left beside one).
void expect_read_only_run(const fs::path& tree, const RunOptions& options, const fs::path& expected);

// Runs `sql` on `db` in a child process, which then keeps its connection (and
// whatever transaction or lock the SQL left open) until the holder is destroyed.
// The constructor returns once the child reports that the SQL has run; the child
// gives up on its own after a bounded time if the test never releases it.
class DatabaseHolder {
public:
    DatabaseHolder(const fs::path& db, const std::string& sql);
    ~DatabaseHolder();
    DatabaseHolder(const DatabaseHolder&) = delete;
    DatabaseHolder& operator=(const DatabaseHolder&) = delete;

    // Whether the child ran the SQL successfully.
    bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    int release_fd_ = -1;
    bool ready_ = false;
};

}  // namespace e2e

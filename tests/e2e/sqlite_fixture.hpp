#pragma once
// SQLite fixture databases for the end-to-end tests: built from SQL text at test
// time (no binary database is kept in the tree), and other processes that hold a
// database open or locked while the reader runs.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "harness.hpp"

namespace e2e {

namespace fs = std::filesystem;

// Creates the database `db` (which must not exist) by running the SQL text of
// `sql_file` on it. A line ".read <file>" stands for the text of
// tests/fixtures/<file> (shared schemas). Throws on any SQLite error.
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

// The environment of a run over the faulty location and then the healthy one.
using FaultEnv = std::map<std::string, std::string> (*)(const fs::path& location, const fs::path& good);

// How a database source finds its databases: `env` names the data location
// of `source` as a list, each location holding the database file `db_file`
// (below the location). A source whose variable is not a list gives `fault_env`.
struct DatabaseSource {
    const char* source;
    const char* env;
    const char* db_file;
    fs::path faults;  // the fixture tree of fault cases, with the healthy location "good"
    FaultEnv fault_env = nullptr;
};

// A damaged database: the location `location` of the faults tree, its database
// cut to a number of pages or with one page overwritten.
struct DatabaseFault {
    const char* name;  // the expected output is <faults>/<name>.expected.jsonl
    const char* location;
    std::optional<std::uintmax_t> truncate_to_pages;
    std::optional<unsigned> overwrite_page;
    // When set, the database file is this text instead (made at test time, so
    // that no file named like a database is committed).
    const char* replace_with_text = nullptr;
};

// A database that another process holds (see DatabaseHolder) while the reader runs.
struct DatabaseHold {
    const char* name;  // the expected output is <faults>/<name>.expected.jsonl
    const char* location;
    const char* holder_sql;
    // When set, the holder lets go by itself this long after it is ready (while
    // the reader runs); otherwise it holds until the run is over.
    std::optional<int> release_after_ms = std::nullopt;
};

// Reads the faulty location, then the good one, with expect_read_only_run: the
// fault costs what the expected output shows and nothing else.
void expect_fault_costs_only_its_database(const DatabaseSource& source, const DatabaseFault& fault);
void expect_hold_costs_only_its_database(const DatabaseSource& source, const DatabaseHold& hold);

// Runs `sql` on `db` in a child process, which then keeps its connection (and
// whatever transaction or lock the SQL left open) until the holder is destroyed.
// The constructor returns once the child reports that the SQL has run; the child
// gives up on its own after a bounded time if the test never releases it.
class DatabaseHolder {
public:
    DatabaseHolder(const fs::path& db, const std::string& sql, std::optional<int> release_after_ms = std::nullopt);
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

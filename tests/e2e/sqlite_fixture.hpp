#pragma once
// SQLite fixture databases for the end-to-end tests: built from SQL text at test
// time (no binary database is kept in the tree), and other processes that hold a
// database open or locked while the reader runs.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "harness.hpp"
#include "test_db.hpp"

namespace e2e {

namespace fs = std::filesystem;
using meterly_test::DatabaseHolder;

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

// How a database source finds its databases: `env` names the data location
// of `source`, each location holding the database file `db_file`.
struct DatabaseSource {
    const char* source;
    const char* env;
    const char* db_file;
    fs::path faults;  // the fixture tree of fault cases, with the healthy location "good"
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

// What became of the agent that ran its SQL on a database.
enum class AgentState {
    running,            // it holds its connection while the reader runs
    killed,             // killed: its -wal and -shm or its -journal left as they were
    killed_index_lost,  // killed, and its -shm file lost since
};

// A database that another process (see DatabaseHolder) ran SQL on.
struct DatabaseHold {
    const char* name;  // the expected output is <faults>/<name>.expected.jsonl
    const char* location;
    const char* holder_sql;
    AgentState agent = AgentState::running;
};

// Reads the faulty location, then the good one, with expect_read_only_run and
// an empty temporary directory that must stay empty: the fault costs what the
// expected output shows and nothing else.
void expect_fault_costs_only_its_database(const DatabaseSource& source, const DatabaseFault& fault);
void expect_hold_costs_only_its_database(const DatabaseSource& source, const DatabaseHold& hold);

}  // namespace e2e

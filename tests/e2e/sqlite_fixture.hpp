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
#include <vector>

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

// How a database source finds its databases: `env` names the data location
// of `source`, each location holding the database file `db_file`.
struct DatabaseSource {
    const char* source;
    const char* env;
    const char* db_file;
    fs::path faults;  // the fixture tree of fault cases, with the healthy location "good"
    // For a source whose variable is not a list: the environment that reads the
    // faulty location and then the healthy one.
    std::map<std::string, std::string> (*fault_env)(const fs::path& location, const fs::path& good) = nullptr;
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
    std::string holder_sql;
    AgentState agent = AgentState::running;
    // A running agent that lets go (rolls back and closes) this long after its SQL
    // ran, while the reader runs; none: it holds on until the run is over.
    std::optional<int> release_after_ms = std::nullopt;
};

// What a source's agent writes, as SQL text on its own tables, for agent_holds.
struct AgentWrites {
    std::string commit;       // one row, committed
    std::string uncommitted;  // another row, written inside a transaction that stays open
    std::string dirty_pages;  // changes enough rows of the "big" database to write pages before its commit
};

// The states every database source is read in, each named after its expected
// output, on the locations "locked", "wal_live" and "big" of the faults tree:
// - "exclusive_lock": an exclusive lock; the database gives nothing, the others are read;
// - "live_wal_writer": the running agent of a WAL database, one row committed to
//   the log and not checkpointed, one in an open transaction: the reader sees the
//   first and not the second;
// - "idle_wal_writer", "killed_wal_writer", "killed_wal_writer_index_lost": the
//   row committed to the log, the agent running and idle, killed with its log and
//   index left behind, and killed with its index lost since: every committed row
//   is read;
// - "hot_journal": killed inside a transaction that had already written pages into
//   the database: every committed row is read as it was;
// - "wal_exclusive_mode": the running agent holds its WAL database in exclusive
//   locking mode.
std::vector<DatabaseHold> agent_holds(const AgentWrites& writes);

// Reads the faulty location, then the good one, with expect_read_only_run and
// an empty temporary directory that must stay empty: the fault costs what the
// expected output shows and nothing else.
void expect_fault_costs_only_its_database(const DatabaseSource& source, const DatabaseFault& fault);
void expect_hold_costs_only_its_database(const DatabaseSource& source, const DatabaseHold& hold);

}  // namespace e2e

/*
 * Builds SQLite databases for the end-to-end tests from SQL scripts and runs the reader over
 * deliberately damaged or held databases. Each script is expanded by fixture_sql, which inlines
 * ".read" includes recursively, and is then run on a new database. build_databases turns every
 * ".sql" file of a copied tree into the database it names. FixtureTree copies a fixture into a
 * temporary directory and then builds it. The fault and hold checks each make a fresh tree, change
 * or hold one database, and call expect_run_over, which points the reader at the faulty location
 * and then the healthy one, with an empty TMPDIR.
 */
#include "sqlite_fixture.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "harness.hpp"

namespace e2e {

namespace {

using meterly_test::run_sql;

// The SQL text of a fixture with every line ".read <file>" (as the sqlite3 shell
// writes it) replaced by the text of tests/fixtures/<file>, itself expanded.
std::string fixture_sql(const fs::path& sql_file, int depth = 0) {
    // Bounds the recursion, so a script that reads itself, directly or through others, throws once
    // it is nine levels deep instead of recursing without end.
    if (depth > 8) throw std::runtime_error(".read nested too deeply in " + sql_file.string());
    std::istringstream in(read_text(sql_file));
    std::string sql;
    for (std::string line; std::getline(in, line);) {
        constexpr std::string_view kRead = ".read ";
        // The directive must start the line: indented text is kept as plain SQL.
        if (line.starts_with(kRead)) {
            // Everything after ".read " is the file name, trailing characters included.
            const fs::path included = fixture_path(line.substr(kRead.size()));
            if (!fs::is_regular_file(included)) throw std::runtime_error("no such fixture: " + included.string());
            sql += fixture_sql(included, depth + 1);
        } else {
            // getline drops the newline, so it is put back; a last line without one gains one.
            sql += line;
            sql += '\n';
        }
    }
    return sql;
}

}  // namespace

void build_database(const fs::path& sql_file, const fs::path& db) {
    // Refusing an existing file keeps the script from running on top of a database already there.
    if (fs::exists(db)) throw std::runtime_error("fixture database exists already: " + db.string());
    sqlite3* handle = nullptr;
    // sqlite3_open_v2 can hand back a handle even when it fails, so the handle is closed before
    // throwing.
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        throw std::runtime_error("cannot create " + db.string());
    }
    // run_sql returns the error text, which is empty on success; the handle is closed before any
    // throw.
    const std::string error = run_sql(handle, fixture_sql(sql_file));
    sqlite3_close(handle);
    if (!error.empty()) throw std::runtime_error(sql_file.string() + ": " + error);
}

void build_databases(const fs::path& root) {
    std::vector<fs::path> scripts;
    // Scripts are gathered first and built afterwards, so the walk never sees files added or
    // removed while it runs.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && entry.path().extension() == ".sql") scripts.push_back(entry.path());
    }
    for (const fs::path& sql : scripts) {
        fs::path db = sql;
        // Removing the extension gives the database name: "loc/state.db.sql" becomes
        // "loc/state.db".
        db.replace_extension();
        build_database(sql, db);
        // Deletes the script so that only the database is left in the tree.
        fs::remove(sql);
    }
}

FixtureTree::FixtureTree(const fs::path& fixture) {
    // An empty relative path means the copy's root, so the fixture is copied first and its
    // databases are then built in place.
    copy_fixture(fixture, path());
    build_databases(path());
}

fs::path FixtureTree::path(const fs::path& relative) const {
    return relative.empty() ? dir_.path() / "tree" : dir_.path() / "tree" / relative;
}

void overwrite_page(const fs::path& db, unsigned page) {
    std::fstream file(db, std::ios::in | std::ios::out | std::ios::binary);
    // Pages count from 1: page 1 starts at offset 0 and page 3 at 8192.
    file.seekp(static_cast<std::streamoff>((page - 1) * kPageSize));
    const std::string garbage(kPageSize, '\xA5');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    // The stream state is checked once, after the write; a file that cannot be opened fails every
    // step and is caught here.
    if (!file) throw std::runtime_error("cannot overwrite a page of " + db.string());
}

namespace {

void expect_run_over(const DatabaseSource& source, const FixtureTree& tree, const char* location, const char* name) {
    std::map<std::string, std::string> env;
    // A source with its own fault_env sets up its environment itself. Otherwise HOME is the tree
    // root and the source's variable lists the faulty location first, then "good".
    if (source.fault_env != nullptr) {
        env = source.fault_env(tree.path(location), tree.path("good"));
    } else {
        env = {{"HOME", tree.path().string()},
               {source.env, tree.path(location).string() + "," + tree.path("good").string()}};
    }
    // A private copy of a database must be gone when the run ends.
    const TempDir tmp;
    // Points TMPDIR at a fresh directory, so any temporary file the reader makes lands there and
    // can be checked once the run is over.
    env["TMPDIR"] = tmp.path().string();
    expect_read_only_run(tree.path(), {{"--source", source.source}, std::move(env)},
                         source.faults / (std::string(name) + ".expected.jsonl"));
    EXPECT_TRUE(fs::is_empty(tmp.path())) << "the run left files in its temporary directory";
}

}  // namespace

void expect_fault_costs_only_its_database(const DatabaseSource& source, const DatabaseFault& fault) {
    FixtureTree tree(source.faults);
    const fs::path db = tree.path(fault.location) / source.db_file;
    // Each change is optional and they apply in this order: text replacement, then truncation,
    // then overwriting a page.
    if (fault.replace_with_text != nullptr) write_text(db, fault.replace_with_text);
    // For example, truncate_to_pages = 2 cuts the file to 8192 bytes.
    if (fault.truncate_to_pages) fs::resize_file(db, *fault.truncate_to_pages * kPageSize);
    if (fault.overwrite_page) overwrite_page(db, *fault.overwrite_page);
    expect_run_over(source, tree, fault.location, fault.name);
}

void expect_hold_costs_only_its_database(const DatabaseSource& source, const DatabaseHold& hold) {
    FixtureTree tree(source.faults);
    const fs::path db = tree.path(hold.location) / source.db_file;
    // The holder has run hold.holder_sql in another process. ready() must hold before anything
    // else, or the case tests nothing.
    DatabaseHolder holder(db, hold.holder_sql, hold.release_after_ms);
    ASSERT_TRUE(holder.ready());
    if (hold.agent != AgentState::running) {
        holder.release(DatabaseHolder::End::kill);
        // A killed agent must leave a log or journal behind; without one, the case would only test
        // a closed database.
        ASSERT_TRUE(fs::exists(db.string() + "-wal") || fs::exists(db.string() + "-journal"))
            << "the killed agent left no log or journal";
        if (hold.agent == AgentState::killed_index_lost) {
            // ASSERT fails if there was no -shm file to remove.
            ASSERT_TRUE(fs::remove(db.string() + "-shm"));
        }
    }
    // The snapshot of the run is taken while the other process holds the
    // database, so only the reader's own effects could show.
    expect_run_over(source, tree, hold.location, hold.name);
}

std::vector<DatabaseHold> agent_holds(const AgentWrites& writes) {
    // Turning off automatic checkpoints keeps each committed row in the -wal file only, so the
    // reader must read the log to see it.
    const std::string commit_to_log = "PRAGMA wal_autocheckpoint = 0;" + writes.commit;
    // For "hot_journal", a two-page cache makes SQLite write changed pages to the database before
    // the commit, so killing the agent leaves a hot journal.
    return {
        {"exclusive_lock", "locked", "BEGIN EXCLUSIVE;"},
        {"live_wal_writer", "wal_live", commit_to_log + "BEGIN IMMEDIATE;" + writes.uncommitted},
        {"idle_wal_writer", "wal_live", commit_to_log},
        {"killed_wal_writer", "wal_live", commit_to_log, AgentState::killed},
        {"killed_wal_writer_index_lost", "wal_live", commit_to_log, AgentState::killed_index_lost},
        {"hot_journal", "big", "PRAGMA cache_size = 2; BEGIN;" + writes.dirty_pages, AgentState::killed},
        {"wal_exclusive_mode", "wal_live", "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;" + writes.uncommitted},
    };
}

}  // namespace e2e

/*
 * Tests reading with diagnostics on. It checks the usage query text and the schema line written to
 * standard error, which names the layout and each optional-column flag. It also checks the message
 * for each way a database fails, and which ZCODE_HOME roots db_paths reports and returns. Standard
 * error is captured through googletest's internal capture functions around each call.
 */
#include "meterly_adapter_zcode/loader.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "meterly_adapter_zcode/paths.hpp"
#include "roots_fixture.hpp"
#include "test_db.hpp"

namespace {

namespace fs = std::filesystem;
using meterly_adapter_zcode::loader::Layout;
using meterly_adapter_zcode::loader::load_entries_from_database;
using meterly_adapter_zcode::loader::usage_query;
using meterly_cli::types::SharedArgs;
using meterly_core::pricing::PricingMap;

// Debug on makes the loader and the path lookup write their messages.
SharedArgs debug_args() {
    SharedArgs args;
    args.debug = true;
    return args;
}

TEST(ZCodeQuery, OptionalColumnsSwitchTheirPlaces) {
    // Missing optional columns are replaced by constants, keeping every column in place.
    EXPECT_EQ(usage_query(Layout{}),
              "SELECT m.id, m.session_id, m.started_at, m.model_id, m.input_tokens, m.output_tokens, 0, 0, "
              "m.input_tokens + m.output_tokens, NULL, s.directory, NULL FROM model_usage m LEFT JOIN session s ON "
              "s.id = m.session_id WHERE m.status = 'completed'");
    // Every optional column present: each constant gives way to its column.
    EXPECT_EQ(usage_query(Layout{true, true, true, true, true}),
              "SELECT m.id, m.session_id, m.started_at, m.model_id, m.input_tokens, m.output_tokens, "
              "m.cache_creation_input_tokens, m.cache_read_input_tokens, m.computed_total_tokens, m.provider_id, "
              "s.directory, s.version FROM model_usage m LEFT JOIN session s ON s.id = m.session_id WHERE m.status = "
              "'completed'");
}

// Each step loads a fresh file in a temporary directory, named by a counter that next advances.
class ZCodeDatabase : public ::testing::Test {
protected:
    // Loads a database made from `sql` with diagnostics on; returns the ids read
    // and what was written to standard error.
    std::string load(const std::string& sql, std::vector<std::string>& ids) {
        const fs::path db = path();
        // Empty SQL leaves the path without a file, which makes the open fail.
        if (!sql.empty()) meterly_test::write_db(db, sql);
        ::testing::internal::CaptureStderr();
        ids.clear();
        // Ids are read from the entry's message, so an entry without one would fail the
        // dereference.
        for (const auto& e : load_entries_from_database(db, debug_args(), catalog_)) ids.push_back(*e.entry.message.id);
        return ::testing::internal::GetCapturedStderr();
    }
    fs::path path() const { return dir_.path() / ("db" + std::to_string(count_) + ".sqlite"); }
    std::string next() {
        ++count_;
        return path().string();
    }

    meterly_test::TempDir dir_;
    int count_ = 0;
    // An empty catalog: entries come out unpriced but still come out.
    const PricingMap catalog_;
};

// c2 is not completed and is filtered out. The NULL-id row and c5 with its NULL model are dropped.
// c3 is kept despite its unknown session, and c6 despite its text-typed values.
constexpr const char* kRows =
    "INSERT INTO session (id, directory) VALUES ('s1', '/work');"
    "INSERT INTO model_usage (id, session_id, started_at, model_id, status, input_tokens, output_tokens) VALUES"
    " ('c1', 's1', 1760000000000, 'glm-4.6', 'completed', 100, 10),"
    " ('c2', 's1', 1760000001000, 'glm-4.6', 'failed', 100, 10),"
    " ('c3', 'no-session', 1760000002000, 'glm-4.6', 'completed', 100, 10),"
    " (NULL, 's1', 1760000003000, 'glm-4.6', 'completed', 100, 10),"
    " ('c5', 's1', 1760000004000, NULL, 'completed', 100, 10),"
    " ('c6', 's1', '1760000005000', 'glm-4.6', 'completed', '42', 'abc');";

// The schema line is written once per database, before any row is read.
TEST_F(ZCodeDatabase, LayoutsAndTheSchemaLine) {
    std::vector<std::string> ids;
    // The oldest layout: only the required columns.
    std::string shown = next();
    // No optional column: the line reports layout=legacy and every flag false.
    EXPECT_EQ(load("CREATE TABLE model_usage (id, session_id, started_at, model_id, status, input_tokens,"
                   " output_tokens); CREATE TABLE session (id, directory);" +
                       std::string(kRows),
                   ids),
              "Reading ZCode SQLite schema at " + shown +
                  " (layout=legacy, cache_creation=false, cache_read=false, computed_total=false, provider_id=false,"
                  " session_version=false)\n");
    EXPECT_EQ(ids, (std::vector<std::string>{"c1", "c3", "c6"}));

    // Every optional column.
    shown = next();
    // Every optional column: layout=session-versioned and every flag true.
    EXPECT_EQ(load("CREATE TABLE model_usage (id, session_id, started_at, model_id, status, input_tokens,"
                   " output_tokens, cache_creation_input_tokens, cache_read_input_tokens, computed_total_tokens,"
                   " provider_id); CREATE TABLE session (id, directory, version);" +
                       std::string(kRows),
                   ids),
              "Reading ZCode SQLite schema at " + shown +
                  " (layout=session-versioned, cache_creation=true, cache_read=true, computed_total=true,"
                  " provider_id=true, session_version=true)\n");
    EXPECT_EQ(ids, (std::vector<std::string>{"c1", "c3", "c6"}));
}

TEST_F(ZCodeDatabase, FailuresCostTheDatabase) {
    std::vector<std::string> ids;
    std::string shown = next();
    // Opening a missing file fails, and no file is created by the attempt.
    EXPECT_EQ(load("", ids), "Failed to open ZCode database: " + shown + "\n");
    EXPECT_FALSE(fs::exists(path()));

    shown = next();
    // model_usage is inspected first, so its absence is reported even though session exists.
    EXPECT_EQ(load("CREATE TABLE session (id, directory);", ids),
              "Failed to inspect ZCode model_usage schema at " + shown + ": no such table: model_usage (code 1)\n");
    shown = next();
    // session is inspected only after model_usage has been read.
    EXPECT_EQ(load("CREATE TABLE model_usage (id);", ids),
              "Failed to inspect ZCode session schema at " + shown + ": no such table: session (code 1)\n");

    shown = next();
    // Missing columns are listed per table in the order they are required: status before
    // output_tokens, then session's directory.
    EXPECT_EQ(load("CREATE TABLE model_usage (id, session_id, started_at, model_id, input_tokens);"
                   " CREATE TABLE session (id, cwd);",
                   ids),
              "Unsupported ZCode SQLite schema at " + shown +
                  ": missing model_usage: status, output_tokens; session: directory\n");
    shown = next();
    EXPECT_EQ(load("CREATE TABLE model_usage (id, session_id, started_at, model_id, status, input_tokens,"
                   " output_tokens); CREATE TABLE session (id);",
                   ids),
              "Unsupported ZCode SQLite schema at " + shown + ": missing session: directory\n");
    // No failing database contributed an id.
    EXPECT_TRUE(ids.empty());

    // A file that is not a database fails when its schema is first read.
    shown = next();
    { std::ofstream(path()) << "not a database, although it is called one\n"; }
    // A garbage file passes the open and fails at the first schema read, with SQLite's code 26.
    EXPECT_EQ(load("", ids),
              "Failed to inspect ZCode model_usage schema at " + shown + ": file is not a database (code 26)\n");
}

// Creates a default database under the fixture's home, plus one under the root a.
class ZCodeRoots : public meterly_test::RootsFixture {
protected:
    ZCodeRoots() : RootsFixture(".zcode/cli/db", "ZCODE_HOME") {
        dir_.write("home/.zcode/cli/db/db.sqlite", "");
        dir_.write("a/cli/db/db.sqlite", "");
    }
    std::string paths_with_diagnostics(std::vector<fs::path>& found) {
        ::testing::internal::CaptureStderr();
        found = meterly_adapter_zcode::paths::db_paths(debug_args());
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(ZCodeRoots, ConfiguredDefaultAndReported) {
    std::vector<fs::path> found;
    // Expected paths are canonical because db_paths keeps them that way.
    const fs::path a = fs::canonical(root_ / "a");
    const fs::path home_db = fs::canonical(root_ / "home/.zcode/cli/db/db.sqlite");

    // Blanks around each piece are ignored. a and a/. resolve to the same file, which is listed
    // once, and neither produces a message.
    env_.set("ZCODE_HOME", " " + (root_ / "a").string() + " , " + (root_ / "a/.").string());
    EXPECT_EQ(paths_with_diagnostics(found), "");
    EXPECT_EQ(found, (std::vector<fs::path>{a / "cli/db/db.sqlite"}));

    // Only commas and blanks: the default.
    env_.set("ZCODE_HOME", " , ,");
    EXPECT_EQ(paths_with_diagnostics(found), "");
    EXPECT_EQ(found, (std::vector<fs::path>{home_db}));

    // Roots that cannot be used are named, and there is no fallback.
    const fs::path missing = root_ / "missing";
    // A missing root, a plain file and a root without a database are each reported. Because the
    // variable names something, the default is not tried and nothing is found.
    env_.set("ZCODE_HOME", missing.string() + "," + (root_ / "file").string() + "," + (root_ / "b").string());
    EXPECT_EQ(paths_with_diagnostics(found), "Ignoring configured ZCODE_HOME root " + missing.string() +
                                                 ": No such file or directory\n"
                                                 "Ignoring configured ZCODE_HOME root " +
                                                 (root_ / "file").string() +
                                                 ": not a directory\n"
                                                 "Unable to access ZCode database " +
                                                 (fs::canonical(root_ / "b") / "cli/db/db.sqlite").string() +
                                                 ": No such file or directory\n");
    EXPECT_TRUE(found.empty());

    // A directory where the database should be.
    fs::create_directories(root_ / "b/cli/db/db.sqlite");
    env_.set("ZCODE_HOME", (root_ / "b").string());
    EXPECT_EQ(paths_with_diagnostics(found),
              "ZCode database is not a file: " + (fs::canonical(root_ / "b") / "cli/db/db.sqlite").string() + "\n");

    // Without a home directory and without the variable: no root, no error.
    env_.unset("ZCODE_HOME");
    // With neither ZCODE_HOME nor HOME set, the default home cannot be resolved.
    env_.unset("HOME");
    EXPECT_EQ(paths_with_diagnostics(found), "Unable to resolve the default ZCode home\n");
    EXPECT_TRUE(found.empty());
}

}  // namespace

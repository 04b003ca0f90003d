/*
 * Tests the Kilo database loader end to end. Each case writes a small SQL database through the
 * test helpers, loads it with the debug flag on while standard error is captured, and checks both
 * the diagnostic text and the message ids of the entries that come back.
 */
#include "meterly_adapter_kilo/loader.hpp"

#include <gtest/gtest.h>

#include "test_db.hpp"

namespace {

namespace fs = std::filesystem;
using meterly_adapter_kilo::loader::load_entries_from_database;
using meterly_cli::types::SharedArgs;
using meterly_core::pricing::PricingMap;

// Only the debug flag is set, so the loader reports failures on standard error, where the tests
// capture them.
SharedArgs debug_args() {
    SharedArgs args;
    args.debug = true;
    return args;
}

// Returns what one debug load wrote to standard error and puts the entries' ids in `ids`, which is
// cleared first so one call's ids never mix into the next check.
std::string load_with_diagnostics(const fs::path& db, std::vector<std::string>& ids) {
    // Static, so every call prices against the same empty catalog; no check here looks at cost.
    static const PricingMap catalog;
    ::testing::internal::CaptureStderr();
    ids.clear();
    // The id is dereferenced without a check, so every entry the loader returns must carry a
    // message id.
    for (const auto& entry : load_entries_from_database(db, debug_args(), catalog))
        ids.push_back(*entry.entry.message.id);
    return ::testing::internal::GetCapturedStderr();
}

// Rows with a NULL column, broken or non-object JSON, or non-UTF-8 text in the
// data are skipped or read lossily; the rows after them are still read.
TEST(KiloLoader, RowsAndDiagnostics) {
    meterly_test::TempDir dir;
    std::vector<std::string> ids;

    // A parent directory that does not exist makes the open fail, and the exists check below shows
    // the failed open left no file behind.
    const fs::path missing = dir.path() / "missing" / "kilo.db";
    EXPECT_EQ(load_with_diagnostics(missing, ids), "Failed to open Kilo database: " + missing.string() + "\n");
    EXPECT_TRUE(ids.empty());
    EXPECT_FALSE(fs::exists(missing));

    // A database without the message table opens but cannot be read, which has its own diagnostic.
    const fs::path no_table = dir.path() / "no_table.db";
    meterly_test::write_db(no_table, "CREATE TABLE other (x);");
    EXPECT_EQ(load_with_diagnostics(no_table, ids), "Failed to read Kilo database: " + no_table.string() + "\n");

    const fs::path db = dir.path() / "kilo.db";
    // One valid assistant message, already in SQL quotes, reused by rows that differ only in their
    // id and session columns.
    const std::string ok = R"('{"role":"assistant","modelID":"m","time":{"created":5},"tokens":{"input":1}}')";
    meterly_test::write_db(db,
                           "CREATE TABLE message (id TEXT, session_id TEXT, data TEXT);"
                           "INSERT INTO message VALUES"
                           " ('a', 's', " +
                               ok +
                               "),"
                               " (NULL, 's', " +
                               ok +
                               "),"
                               " ('b', NULL, " +
                               ok +
                               "),"
                               " ('c', 's', NULL),"
                               " ('d', 's', '{broken'),"
                               " ('e', 's', '\"just text\"'),"
                               " ('f', 's', "
                               "CAST(X'"
                               "7B22726F6C65223A22617373697374616E74222C226D6F64656C4944223A226DFF222C2274696D65223A7B2"
                               "263726561746564223A357D2C22746F6B656E73223A7B22696E707574223A317D7D' AS TEXT)),"
                               " (7, 8, " +
                               ok + ");");
    // Skipping bad rows is silent even in debug mode.
    EXPECT_EQ(load_with_diagnostics(db, ids), "");
    // Only a, f and 7 remain. Rows with a NULL column, or with data that is not a JSON object, are
    // dropped. The integer id 7 is read as text, and each id gets the database path and a colon in
    // front.
    EXPECT_EQ(ids, (std::vector<std::string>{db.string() + ":a", db.string() + ":f", db.string() + ":7"}));

    // Without the debug flag nothing is written.
    ::testing::internal::CaptureStderr();
    // Without debug, even the failed open writes nothing, and the load yields no entries.
    EXPECT_TRUE(load_entries_from_database(missing, SharedArgs{}, PricingMap{}).empty());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace

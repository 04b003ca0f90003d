/*
 * Tests for the "opencode" source: reading a single database, choosing the database inside a data
 * directory, skipping unreadable message files, and deduplicating by message id across two data
 * directories. The tables created here have no time_created column, so session_message rows go
 * through the query that selects NULL.
 */
#include "meterly_adapter_opencode/loader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "meterly_adapter_opencode/detail/database.hpp"
#include "meterly_adapter_opencode/detail/loader.hpp"
#include "scoped_env.hpp"
#include "test_db.hpp"

namespace {

namespace fs = std::filesystem;
using meterly_adapter_opencode::database::load_database_entries;
using meterly_adapter_opencode::loader::db_path;
using meterly_adapter_opencode::loader::load_entries;
using meterly_adapter_opencode::loader::read_message_file;
using meterly_core::types::LoadedEntry;

// The message table's required columns and nothing more.
constexpr const char* kMessage = "CREATE TABLE message (id TEXT, session_id TEXT, data TEXT);";
constexpr const char* kSessionMessage =
    "CREATE TABLE session_message (id TEXT, session_id TEXT, type TEXT, data TEXT);";
// The smallest message that gives an entry: a model, a provider and one input token.
constexpr const char* kUsage = R"({"modelID":"m","providerID":"p","tokens":{"input":1}})";

// An empty pricing map is enough, since only the number of entries is checked.
std::size_t count_entries(const fs::path& db) {
    static const meterly_core::pricing::PricingMap catalog;
    return load_database_entries(db, catalog).size();
}

class OpenCodeDatabase : public ::testing::Test {
protected:
    fs::path db(const std::string& name, const std::string& sql) {
        const fs::path path = dir_.path() / name;
        meterly_test::write_db(path, sql);
        return path;
    }

    meterly_test::TempDir dir_;
};

TEST_F(OpenCodeDatabase, UnusableDatabasesGiveNothing) {
    // Opening a missing file gives no entries, and the assertion after it checks that opening did
    // not create the file.
    const fs::path missing = dir_.path() / "opencode.db";
    EXPECT_EQ(count_entries(missing), 0u);
    EXPECT_FALSE(fs::exists(missing));

    // A message table without data, a session_message table without type.
    EXPECT_EQ(count_entries(db("no_data.db", "CREATE TABLE message (id TEXT, session_id TEXT);")), 0u);
    // Without a type column, session_message_query returns none, so the table is skipped.
    EXPECT_EQ(count_entries(db("no_type.db", "CREATE TABLE session_message (id TEXT, session_id TEXT, data TEXT);")),
              0u);

    // Rows, but none of them an assistant message with usage.
    const fs::path users =
        db("users.db", std::string(kSessionMessage) + "INSERT INTO session_message VALUES ('a', 's', 'user', '" +
                           kUsage + "'), ('b', 's', 'assistant', '{\"tokens\":{}}'), ('c', 's', NULL, '');");
    // Row a is a user row, row b is an assistant row with no token above 0, and row c has a NULL
    // type.
    EXPECT_EQ(count_entries(users), 0u);
}

TEST_F(OpenCodeDatabase, StepErrorsKeepTheRowsBefore) {
    // Both tables, two rows to a page: message on pages 3 to 12 (root 2),
    // session_message after it. Overwriting page 5 leaves four messages.
    const std::string rows =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
        "INSERT INTO %s SELECT '%s' || i, 's', %s'{\"modelID\":\"m\",\"providerID\":\"p\",\"tokens\":{\"input\":1},"
        "\"pad\":\"' || printf('%%01700d', i) || '\"}' FROM n;";
    // snprintf turns "%%01700d" into "%01700d", so SQL's printf pads each i to 1700 digits. At
    // this size, two rows fit on a page.
    char message_rows[512];
    char v2_rows[512];
    std::snprintf(message_rows, sizeof message_rows, rows.c_str(), "message", "m", "");
    // The third argument adds the type value that only session_message has.
    std::snprintf(v2_rows, sizeof v2_rows, rows.c_str(), "session_message", "v", "'assistant', ");
    const fs::path path = db("damaged.db", std::string(kMessage) + message_rows + kSessionMessage + v2_rows);
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        // With 4096-byte pages, offset 4 * 4096 is the start of page 5 in the 1-based numbering
        // used above.
        file.seekp(4 * 4096);
        const std::string garbage(4096, '\x5A');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    // The message table stops at the damaged page after the four rows on pages 3 and 4. All 20
    // session_message rows are still read.
    EXPECT_EQ(count_entries(path), 4u + 20u);
}

TEST_F(OpenCodeDatabase, DatabaseOfADataDirectory) {
    const fs::path root = dir_.path();
    // An empty directory has no database.
    EXPECT_EQ(db_path(root), std::nullopt);
    // "opencode-x.y.db" has a "." in its channel, "opencode.sqlite" has the wrong suffix, and the
    // directory made below is not a regular file. That leaves "beta" and "Alpha_2", and "Alpha_2"
    // comes first in path order.
    for (const char* name : {"opencode-x.y.db", "opencode-beta.db", "opencode-Alpha_2.db", "opencode.sqlite"})
        db(name, kMessage);
    fs::create_directory(root / "opencode-0.db");  // not a regular file
    EXPECT_EQ(db_path(root), root / "opencode-Alpha_2.db");
    db("opencode-.db", kMessage);
    // The empty channel is accepted and comes before every other channel.
    EXPECT_EQ(db_path(root), root / "opencode-.db");
    db("opencode.db", kMessage);
    // Once it exists, "opencode.db" wins over every channel database.
    EXPECT_EQ(db_path(root), root / "opencode.db");
}

TEST(OpenCodeMessageFile, UnreadableFileIsSkipped) {
    meterly_test::TempDir dir;
    const fs::path path = dir.path() / "msg.json";
    // A directory at the path makes the read fail.
    fs::create_directory(path);
    meterly_adapter_common::jsonl::Parser parser;
    const meterly_core::pricing::PricingMap catalog;
    meterly_adapter_common::EntryMemos memos;
    EXPECT_EQ(read_message_file(path, catalog, parser, memos), std::nullopt);
}

// Two data directories: each message id once, a database row before a file (one
// named after the row's id is not even read) and an earlier directory before a
// later one. Files are read in directory order, so only the set is compared.
TEST(OpenCodeLoader, EachMessageIdOnce) {
    meterly_test::TempDir dir;
    // The "id" key is left out entirely when the id is empty.
    const auto message = [](const std::string& id, int input) {
        return R"({)" + (id.empty() ? "" : R"("id":")" + id + R"(",)") +
               R"("sessionID":"s","modelID":"m","providerID":"p","tokens":{"input":)" + std::to_string(input) + "}}";
    };
    const auto file = [&](const std::string& root, const std::string& name, const std::string& json) {
        dir.write(root + "/storage/message/s/" + name + ".json", json);
    };
    fs::create_directories(dir.path() / "a");
    // Database rows: the two "x" rows keep only the first (input 1), the row with an empty id
    // survives as "/3", and "y" comes from session_message (input 4).
    meterly_test::write_db(dir.path() / "a" / "opencode.db",
                           std::string(kMessage) + "INSERT INTO message VALUES ('x', 's', '" + message("", 1) +
                               "'), ('x', 's', '" + message("", 2) + "'), ('', 's', '" + message("", 3) + "');" +
                               kSessionMessage + "INSERT INTO session_message VALUES ('y', 's', 'assistant', '" +
                               message("", 4) + "');");
    // The stem "x" matches a database id, so this file is filtered out before reading and "other"
    // never appears.
    file("a", "x", message("other", 5));  // named after a row's id: not read
    file("a", "f1", message("y", 6));     // the session_message row has it
    // Files without an id and with no row id have an empty id, so both are kept.
    file("a", "f2", message("", 7));
    file("a", "f3", message("", 8));
    // "x" was already kept from root a, so only "z" survives from root b.
    file("b", "g1", message("x", 9));
    file("b", "g2", message("z", 10));

    meterly_test::ScopedEnv env;
    // The comma-separated list puts root a first, which decides which "x" is kept.
    env.set("OPENCODE_DATA_DIR", (dir.path() / "a").string() + "," + (dir.path() / "b").string());
    const meterly_core::pricing::PricingMap catalog;
    const auto entries = load_entries(catalog);
    ASSERT_TRUE(entries);
    std::vector<std::string> kept;
    // Each entry is reduced to its id and input tokens. These are then sorted because file order
    // is not fixed.
    for (const LoadedEntry& entry : *entries) kept.push_back(entry.id + "/" + std::to_string(entry.usage.input_tokens));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"/3", "/7", "/8", "x/1", "y/4", "z/10"}));
}

}  // namespace

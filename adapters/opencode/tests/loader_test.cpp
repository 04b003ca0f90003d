#include "meterly_adapter_opencode/loader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "test_db.hpp"

namespace {

namespace fs = std::filesystem;
using meterly_adapter_opencode::loader::db_path;
using meterly_adapter_opencode::loader::load_entries_from_database;
using meterly_adapter_opencode::loader::push_unique_entry;
using meterly_adapter_opencode::loader::read_message_file;
using meterly_cli::types::CostMode;
using meterly_cli::types::SharedArgs;
using meterly_core::types::LoadedEntry;

SharedArgs debug_args() {
    SharedArgs args;
    args.debug = true;
    return args;
}

constexpr const char* kMessage = "CREATE TABLE message (id TEXT, session_id TEXT, data TEXT);";
constexpr const char* kSessionMessage =
    "CREATE TABLE session_message (id TEXT, session_id TEXT, type TEXT, data TEXT);";
constexpr const char* kUsage = R"({"modelID":"m","providerID":"p","tokens":{"input":1}})";

struct Loaded {
    std::size_t entries;
    std::string diagnostics;
};

Loaded load_with_diagnostics(const fs::path& db) {
    ::testing::internal::CaptureStderr();
    const std::size_t entries = load_entries_from_database(db, CostMode::auto_, nullptr, debug_args()).size();
    return {entries, ::testing::internal::GetCapturedStderr()};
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

TEST_F(OpenCodeDatabase, DiagnosticsNameTheDatabase) {
    const fs::path missing = dir_.path() / "opencode.db";
    Loaded loaded = load_with_diagnostics(missing);
    EXPECT_EQ(loaded.diagnostics, "Failed to open OpenCode database: " + missing.string() + "\n");
    EXPECT_FALSE(fs::exists(missing));

    // A message table without data: both attempts fail.
    const fs::path no_data = db("no_data.db", "CREATE TABLE message (id TEXT, session_id TEXT);");
    loaded = load_with_diagnostics(no_data);
    EXPECT_EQ(loaded.diagnostics,
              "Failed to prepare filtered OpenCode query; scanning unfiltered: " + no_data.string() +
                  "\nFailed to read OpenCode database: " + no_data.string() + "\n");

    // A session_message table without type: skipped after the second attempt, silently.
    const fs::path no_type = db("no_type.db", "CREATE TABLE session_message (id TEXT, session_id TEXT, data TEXT);");
    loaded = load_with_diagnostics(no_type);
    EXPECT_EQ(loaded.diagnostics,
              "Failed to prepare filtered OpenCode v2 query; scanning unfiltered: " + no_type.string() + "\n");

    // Rows, but none of them an assistant message with usage.
    const fs::path users =
        db("users.db", std::string(kSessionMessage) + "INSERT INTO session_message VALUES ('a', 's', 'user', '" +
                           kUsage + "'), ('b', 's', 'assistant', '{\"tokens\":{}}'), ('c', 's', NULL, '');");
    loaded = load_with_diagnostics(users);
    EXPECT_EQ(loaded.entries, 0u);
    EXPECT_EQ(loaded.diagnostics, "OpenCode v2 rows produced no usage entries: 3 rows in " + users.string() + "\n");

    // Without the debug flag nothing is written.
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(load_entries_from_database(users, CostMode::auto_, nullptr, SharedArgs{}).empty());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(OpenCodeDatabase, StepErrorsKeepTheRowsBefore) {
    // Both tables, two rows to a page: message on pages 3 to 12 (root 2),
    // session_message after it. Overwriting page 5 leaves four messages.
    const std::string rows =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
        "INSERT INTO %s SELECT '%s' || i, 's', %s'{\"modelID\":\"m\",\"providerID\":\"p\",\"tokens\":{\"input\":1},"
        "\"pad\":\"' || printf('%%01700d', i) || '\"}' FROM n;";
    char message_rows[512];
    char v2_rows[512];
    std::snprintf(message_rows, sizeof message_rows, rows.c_str(), "message", "m", "");
    std::snprintf(v2_rows, sizeof v2_rows, rows.c_str(), "session_message", "v", "'assistant', ");
    const fs::path path = db("damaged.db", std::string(kMessage) + message_rows + kSessionMessage + v2_rows);
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(4 * 4096);
        const std::string garbage(4096, '\x5A');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    const Loaded loaded = load_with_diagnostics(path);
    EXPECT_EQ(loaded.diagnostics, "Failed to query OpenCode database: " + path.string() + "\n");
    EXPECT_EQ(loaded.entries, 4u + 20u);
}

TEST_F(OpenCodeDatabase, DatabaseOfADataDirectory) {
    const fs::path root = dir_.path();
    EXPECT_EQ(db_path(root), std::nullopt);
    for (const char* name : {"opencode-x.y.db", "opencode-beta.db", "opencode-Alpha_2.db", "opencode.sqlite"})
        db(name, kMessage);
    fs::create_directory(root / "opencode-0.db");  // not a regular file
    EXPECT_EQ(db_path(root), root / "opencode-Alpha_2.db");
    db("opencode-.db", kMessage);
    EXPECT_EQ(db_path(root), root / "opencode-.db");
    db("opencode.db", kMessage);
    EXPECT_EQ(db_path(root), root / "opencode.db");
}

TEST(OpenCodeMessageFile, UnreadableFileIsReportedAndSkipped) {
    meterly_test::TempDir dir;
    const fs::path path = dir.path() / "msg.json";
    fs::create_directory(path);
    meterly_adapter_common::jsonl::Parser parser;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(read_message_file(path, CostMode::auto_, nullptr, debug_args(), parser), std::nullopt);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::StartsWith("Failed to read OpenCode message file " + path.string() + ": "));
}

TEST(OpenCodePushUnique, EntriesWithoutAnIdAreAlwaysKept) {
    std::vector<LoadedEntry> list;
    std::unordered_set<std::string> seen;
    const auto with_id = [](std::optional<std::string> id) {
        LoadedEntry entry;
        entry.entry.message.id = std::move(id);
        return entry;
    };
    push_unique_entry(list, seen, with_id("a"));
    push_unique_entry(list, seen, with_id("a"));
    push_unique_entry(list, seen, with_id(std::nullopt));
    push_unique_entry(list, seen, with_id(std::nullopt));
    push_unique_entry(list, seen, with_id(""));
    push_unique_entry(list, seen, with_id(""));
    EXPECT_EQ(list.size(), 5u);
    EXPECT_EQ(seen, (std::unordered_set<std::string>{"a"}));
}

}  // namespace

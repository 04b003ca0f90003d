/*
 * Tests database::load_database_entries and paths::agent_databases on SQLite files written into a
 * temporary directory. Small helpers build the SQL text: table schemas with and without the
 * event_zstd column, INSERT rows, assistant events and zstd frames as blob literals. The fixture
 * places each database at agents/<name>/agent/openclaw-agent.sqlite. The cases cover session order
 * and per-session models, compressed rows, a row that decompresses past the bound, broken
 * databases, and symlinks at each level of the path.
 */
#include "meterly_adapter_openclaw/database.hpp"

#include <gtest/gtest.h>
#include <zstd.h>

#include <fstream>
#include <string>
#include <vector>

#include "meterly_adapter_openclaw/paths.hpp"
#include "test_db.hpp"

namespace {

namespace fs = std::filesystem;
using namespace meterly_adapter_openclaw;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

// The older layout without event_zstd, so the reader falls back to its four-column query.
constexpr const char* kTable =
    "CREATE TABLE transcript_events (session_id TEXT, seq INTEGER, event_json TEXT, created_at INTEGER);";
// The newer layout with the event_zstd blob column.
constexpr const char* kCompressedTable =
    "CREATE TABLE transcript_events (session_id TEXT, seq INTEGER, event_json TEXT, created_at INTEGER,"
    " event_zstd BLOB);";

// Builds an SQLite blob literal by writing each byte as two lowercase hex digits, high nibble
// first; the byte 0x1F becomes "1f". Iterating as unsigned char keeps bytes of 0x80 and above from
// shifting as negatives.
std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "X'";
    for (const unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out + "'";
}

// The text as one zstd frame, as an SQL blob literal.
std::string zstd_blob(const std::string& text) {
    // ZSTD_compressBound is the worst-case frame size, so the buffer is always large enough for
    // one call.
    std::string frame(ZSTD_compressBound(text.size()), '\0');
    // The buffer shrinks to the size ZSTD_compress returns; 3 is the compression level.
    frame.resize(ZSTD_compress(frame.data(), frame.size(), text.data(), text.size(), 3));
    return hex(frame);
}

// event("e2", 2) gives
// {"type":"message","id":"e2","message":{"role":"assistant","usage":{"input":2}}}; an empty id or
// model leaves that member out.
std::string event(const std::string& id, int input, const std::string& model = "") {
    return R"({"type":"message")" + (id.empty() ? "" : R"(,"id":")" + id + "\"") +
           R"(,"message":{"role":"assistant",)" + (model.empty() ? "" : R"("model":")" + model + R"(",)") +
           R"("usage":{"input":)" + std::to_string(input) + "}}}";
}

// The JSON goes inside single quotes unescaped, so an event must not contain a quote; created is
// spliced raw, which lets a test pass "-5".
std::string row(const std::string& session, int seq, const std::string& json, const std::string& created = "0") {
    return "INSERT INTO transcript_events (session_id, seq, event_json, created_at) VALUES ('" + session + "'," +
           std::to_string(seq) + ",'" + json + "'," + created + ");";
}

class OpenClawDatabases : public ::testing::Test {
protected:
    // Creates the directories but not the file; callers write the database themselves.
    fs::path database(const std::string& agent) {
        const fs::path dir = dir_.path() / "agents" / agent / "agent";
        fs::create_directories(dir);
        return dir / "openclaw-agent.sqlite";
    }

    std::vector<LoadedEntry> collect() { return database::load_database_entries(dir_.path(), catalog_); }

    meterly_test::TempDir dir_;
    PricingMap catalog_;
};

// Rows are inserted out of order, and the query's session and seq order sorts them. The
// NULL-session row sorts first and is dropped, so model "y" never applies. In s1, the model change
// at seq 1 names e2 and e6, while the NULL-text row and the "not json" row add nothing.
TEST_F(OpenClawDatabases, RowsInSessionOrderWithTheRunningModelPerSession) {
    meterly_test::write_db(database("a"),
                           std::string(kTable) + row("s2", 1, event("", 4), "-5") + row("s1", 2, event("e2", 2)) +  //
                               row("s1", 1, R"({"type":"model_change","modelId":"x"})") +
                               "INSERT INTO transcript_events VALUES (NULL, 3, '" +
                               R"({"type":"model_change","modelId":"y"})" + "', 0);" +
                               "INSERT INTO transcript_events VALUES ('s1', 4, NULL, 0);" + row("s1", 5, "not json") +
                               row("s1", 6, event("e6", 6)) + row("s3", 1, event("e7", 7), "1735787045600"));
    const auto entries = collect();
    // Four entries: e2 and e6 from s1, one from s2 and one from s3.
    ASSERT_EQ(entries.size(), 4u);
    // s1: the model change carries over its own session only (the NULL session
    // row does not reset it); s2 starts without a model.
    EXPECT_EQ(entries[0].id, "e2");
    EXPECT_EQ(entries[0].model, "x");
    EXPECT_EQ(entries[1].id, "e6");
    EXPECT_EQ(entries[1].model, "x");
    EXPECT_EQ(entries[2].id, "");
    // s2's event names no model and s2 has no model change.
    EXPECT_EQ(entries[2].model, "unknown");
    // created_at -5 is clamped to 0, and the event has no time of its own.
    EXPECT_EQ(entries[2].timestamp_ms, 0);
    // s3's event has no time of its own, so its created_at is the time.
    EXPECT_EQ(entries[3].timestamp_ms, 1735787045600);
}

// Of the seven rows, rows 1, 2 and 7 give entries; rows 3 to 6 each lose only themselves, and
// reading goes on to row 7.
TEST_F(OpenClawDatabases, CompressedEventsAreReadLikeTextOnes) {
    const std::string big(100, 'x');
    meterly_test::write_db(
        database("a"),
        std::string(kCompressedTable) + "INSERT INTO transcript_events VALUES ('s', 1, NULL, 0, " +
            zstd_blob(event("z1", 1)) + ");" +
            // Text wins over the blob.
            "INSERT INTO transcript_events VALUES ('s', 2, '" + event("t2", 2) + "', 0, " + zstd_blob(event("z2", 2)) +
            ");" +
            // Not zstd, cut short, empty, and no event at all: each costs its row.
            "INSERT INTO transcript_events VALUES ('s', 3, NULL, 0, X'0102030405');" +
            "INSERT INTO transcript_events VALUES ('s', 4, NULL, 0, " + zstd_blob(event("z4", 4)).substr(0, 20) +
            "');" + "INSERT INTO transcript_events VALUES ('s', 5, NULL, 0, X'');" +
            "INSERT INTO transcript_events VALUES ('s', 6, NULL, 0, NULL);" +
            "INSERT INTO transcript_events VALUES ('s', 7, NULL, 0, " + zstd_blob(event("z7", 7)) + ");");
    const auto entries = collect();
    std::vector<std::string> ids;
    for (const auto& e : entries) ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"z1", "t2", "z7"}));
}

TEST_F(OpenClawDatabases, OversizedCompressedEventCostsOnlyItsRow) {
    // 80 MiB of white space after the event: beyond the bound, though tiny compressed.
    const std::string padded = event("huge", 1) + std::string(80u << 20, ' ');
    meterly_test::write_db(database("a"), std::string(kCompressedTable) +
                                              "INSERT INTO transcript_events VALUES ('s', 1, NULL, 0, " +
                                              zstd_blob(padded) + ");" + row("s", 2, event("next", 2)));
    const auto entries = collect();
    // Only the text row after it is read; the oversized row is dropped without stopping the
    // database.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, "next");
}

TEST_F(OpenClawDatabases, BrokenDatabasesAreSkipped) {
    // No transcript_events table at all.
    meterly_test::write_db(database("a-no-table"), "CREATE TABLE other (x);");
    // The table exists but lacks event_json and created_at, so the statement cannot be prepared.
    meterly_test::write_db(database("b-no-column"), "CREATE TABLE transcript_events (session_id TEXT, seq INTEGER);");
    meterly_test::write_db(database("c-good"), std::string(kTable) + row("s", 1, event("ok", 1)));
    {
        const fs::path not_db = database("d-not-a-db");
        // A regular file with the right name but text content, so opening or querying it fails.
        std::ofstream(not_db) << "this is not a database";
    }
    const auto entries = collect();
    // Only c-good gives an entry; the broken databases, read in sorted path order around it, add
    // nothing.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, "ok");
}

TEST_F(OpenClawDatabases, OnlyRealDirectoriesAndFilesAreDatabases) {
    meterly_test::write_db(database("real"), std::string(kTable) + row("s", 1, event("ok", 1)));
    // An agent directory reached through a symlink is skipped.
    fs::create_directory_symlink(dir_.path() / "agents" / "real", dir_.path() / "agents" / "linked-agent");
    fs::create_directories(dir_.path() / "agents" / "linked-inner");
    // A real agent directory whose inner "agent" is a symlink is skipped.
    fs::create_directory_symlink(dir_.path() / "agents" / "real" / "agent",
                                 dir_.path() / "agents" / "linked-inner" / "agent");
    fs::create_directories(dir_.path() / "agents" / "linked-file" / "agent");
    // A symlinked database file is skipped even though its directories are real.
    fs::create_symlink(database("real"), database("linked-file"));
    // A directory with no database file is skipped.
    fs::create_directories(dir_.path() / "agents" / "empty" / "agent");
    const auto databases = paths::agent_databases(dir_.path());
    ASSERT_EQ(databases.size(), 1u);
    EXPECT_EQ(databases[0], database("real"));
}

}  // namespace

/*
 * Tests loader::load_entries end to end. OPENCLAW_DIR points at a temporary directory that holds
 * session JSONL files and an agent database for agent "main". load() renders each entry as
 * "<id>/<cost truncated to an integer>". The cases check how database rows and session-file lines
 * of the same event are merged, how repeats are dropped, that an unreadable directory fails the
 * whole load, and which file names count as session files.
 */
#include "meterly_adapter_openclaw/loader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_access.hpp"
#include "meterly_adapter_openclaw/paths.hpp"
#include "scoped_env.hpp"
#include "test_db.hpp"

namespace {

namespace fs = std::filesystem;
using namespace meterly_adapter_openclaw;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

// An assistant call at second <second> of 2025-01-02T03:00 with <input> tokens
// and, when given, an id and a reported cost.
std::string call(int second, int input, const std::string& id = "", const std::string& cost = "") {
    // call(1, 1, "e1", "1") gives
    // {"type":"message","id":"e1","timestamp":"2025-01-02T03:00:01Z","message":{"role":"assistant","model":"m","usage":{"input":1,"cost":{"total":1}}}}.
    std::string usage = R"({"input":)" + std::to_string(input);
    if (!cost.empty()) usage += R"(,"cost":{"total":)" + cost + "}";
    // Seconds below 10 get a leading zero, so 5 becomes "05" and the time stays a valid ISO
    // string.
    return R"({"type":"message",)" + (id.empty() ? "" : R"("id":")" + id + R"(",)") +
           R"("timestamp":"2025-01-02T03:00:)" + (second < 10 ? "0" : "") + std::to_string(second) +
           R"(Z","message":{"role":"assistant","model":"m","usage":)" + usage + "}}}";
}

class OpenClawLoader : public ::testing::Test {
protected:
    void file(const std::string& relative, const std::vector<std::string>& lines) {
        std::string text;
        // Every line, the last one included, ends in a newline.
        for (const auto& line : lines) text += line + "\n";
        dir_.write(relative, text);
    }

    // Rows of session `session` in the agent database of agent "main".
    void rows(const std::string& session, const std::vector<std::string>& events) {
        const fs::path db = dir_.path() / "agents/main/agent/openclaw-agent.sqlite";
        fs::create_directories(db.parent_path());
        // IF NOT EXISTS keeps a second call for the same database from failing on the existing
        // table.
        std::string sql =
            "CREATE TABLE IF NOT EXISTS transcript_events (session_id TEXT, seq INTEGER, event_json TEXT,"
            " created_at INTEGER);";
        for (const auto& event : events) {
            // seq_ counts across calls, so seq values stay increasing over all sessions.
            sql += "INSERT INTO transcript_events VALUES ('" + session + "', " + std::to_string(++seq_) + ", '" +
                   event + "', 0);";
        }
        meterly_test::write_db(db, sql);
    }

    // "<message id>/<cost>" of every entry, in output order.
    std::vector<std::string> load() {
        meterly_test::ScopedEnv env;
        // The variable is set only for this load.
        env.set("OPENCLAW_DIR", dir_.path().string());
        auto entries = loader::load_entries(catalog_);
        EXPECT_TRUE(entries.has_value());
        std::vector<std::string> out;
        if (!entries) return out;
        for (const LoadedEntry& e : *entries) {
            // An empty id shows as "-" and any "physical:" id as just "physical"; the cost is cut
            // to an integer, so 5.0 shows as 5.
            const std::string id = e.id.empty() ? "-" : e.id;
            out.push_back((id.starts_with("physical:") ? "physical" : id) + "/" +
                          std::to_string(static_cast<int>(e.cost_usd)));
        }
        return out;
    }

    meterly_test::TempDir dir_;
    PricingMap catalog_;
    int seq_ = 0;
};

TEST_F(OpenClawLoader, DatabaseEventReplacesTheSameEventOfASessionFile) {
    file("agents/main/sessions/s.jsonl", {call(1, 1, "e1", "1"), call(3, 3, "e3", "3")});
    rows("s", {call(1, 1, "e1", "5")});
    // The database row of e1, with cost 5, replaces the file's e1 with cost 1; e3 exists only in
    // the file and is kept.
    EXPECT_EQ(load(), (std::vector<std::string>{"e1/5", "e3/3"}));
}

TEST_F(OpenClawLoader, DatabaseEventReplacesAFileLineWithoutIdByContent) {
    file("agents/main/sessions/s.jsonl", {call(1, 1)});
    rows("s", {call(1, 1, "db1", "7")});
    // The file line has no id, yet its time, model and tokens match the row, so only the row's
    // entry remains.
    EXPECT_EQ(load(), (std::vector<std::string>{"db1/7"}));
}

TEST_F(OpenClawLoader, DatabaseEventWithoutIdIsDroppedOnlyWhenItsCostMatches) {
    file("agents/main/sessions/s.jsonl", {call(1, 1, "e1", "2"), call(2, 2, "e2", "2")});
    rows("s", {call(1, 1, "", "2"), call(2, 2, "", "9")});
    // The first row matches e1 and has the same cost 2, so it is dropped; the second matches e2 in
    // everything but cost (9 against 2), so it is kept.
    EXPECT_EQ(load(), (std::vector<std::string>{"e1/2", "e2/2", "-/9"}));
}

TEST_F(OpenClawLoader, RepeatedEventsAreTakenOnce) {
    // Same event in a live log and its reset archive: the first by path wins.
    file("agents/main/sessions/s.jsonl", {call(1, 1, "a", "1")});
    file("agents/main/sessions/s.jsonl.reset.1", {call(1, 1, "b", "1"), call(2, 2, "c", "2")});
    // Two rows of one session with the same event id: the first (by seq) wins.
    rows("t", {call(5, 5, "d", "5"), call(6, 6, "d", "6")});
    // b is dropped as a repeat of a; c occurs only in the archive; of the two rows for d, seq 1
    // with cost 5 wins.
    EXPECT_EQ(load(), (std::vector<std::string>{"a/1", "c/2", "d/5"}));
}

TEST_F(OpenClawLoader, UnreadableDirectoryFailsTheSource) {
    file("agents/main/sessions/s.jsonl", {call(1, 1, "a", "1")});
    const fs::path locked = dir_.path() / "locked";
    fs::create_directories(locked);
    // With every permission removed, the loader cannot read this directory inside the source root.
    fs::permissions(locked, fs::perms::none);
    meterly_test::ScopedEnv env;
    env.set("OPENCLAW_DIR", dir_.path().string());
    EXPECT_TRUE(meterly_test::held_to_file_permissions([&] { return !loader::load_entries(catalog_).has_value(); }));
    // Access is given back at the end of the test.
    fs::permissions(locked, fs::perms::owner_all);
}

TEST(OpenClawPaths, SessionFileNames) {
    // Accepted: a plain .jsonl name, a .deleted suffix with a timestamp, a .reset suffix with a
    // number, and a bare ".jsonl".
    for (const char* name : {"s1.jsonl", "s1.jsonl.deleted.2025-01-02T03-04-05", "s1.jsonl.reset.1", ".jsonl"}) {
        EXPECT_TRUE(paths::is_session_file_name(name)) << name;
    }
    // Rejected: other suffixes, .json, .deleted with no timestamp, upper case, and a name that is
    // not valid UTF-8.
    for (const char* name : {"s1.jsonl.bak", "s1.json", "s1.jsonl.deleted", "s1.JSONL", "\xFF.jsonl"}) {
        EXPECT_FALSE(paths::is_session_file_name(name)) << name;
    }
}

}  // namespace

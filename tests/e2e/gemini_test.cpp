// The "gemini" source end to end: the built reader on fixture homes.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fixture_files.hpp"
#include "harness.hpp"
#include "log_source_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::compare_with_expected;

std::string reply(const std::string& id, const std::string& extra = "") {
    return R"({"id":")" + id +
           R"(","type":"gemini","model":"gemini-2.5-flash","timestamp":"2025-05-04T08:00:00Z","tokens":{"input":10,"output":1})" +
           extra + "}";
}

class GeminiSource : public e2e::LogSourceTest {
protected:
    GeminiSource() : e2e::LogSourceTest("gemini"), home_(dir_.path() / "home"), tmp_(home_ / ".gemini/tmp") {}

    // The committed fixture home plus the files that must not be committed.
    void prepare_home() {
        e2e::copy_fixture("gemini/home", home_);
        const fs::path chats = tmp_ / "c0ffee/chats";
        // Invalid UTF-8 makes a whole-session file unreadable, but only its line of a log.
        e2e::write_fixture_file(chats / "session-bad-utf8.json",
                                R"({"sessionId":"bad","messages":[)" + reply("x1", R"(,"content":"caf\xC3")") + "]}");
        e2e::write_fixture_file(chats / "session-mixed.jsonl",
                                reply("x2", R"(,"content":"caf\xC3")") + "\n" + reply("x3") + "\n");
        e2e::write_fixture_file(chats / "session-empty.jsonl", "");
        e2e::write_fixture_file(chats / "session-empty.json", "");
        fs::create_directories(chats / "not-a-file.json");
        e2e::set_fixture_mtime(chats / "not-a-file.json");
        // One enormous line and very deep nesting are read like any other.
        e2e::write_fixture_file(chats / "session-huge.jsonl",
                                reply("x4", R"(,"content":")" + std::string(16 << 20, 'x') + "\"") + "\n" +
                                    R"({"deep":)" + std::string(100000, '[') + std::string(100000, ']') + "}\n");
        // A link is not followed.
        e2e::write_fixture_file(home_ / "outside.jsonl", reply("x5") + "\n");
        fs::create_symlink("../../../../outside.jsonl", chats / "session-link.jsonl");
    }

    fs::path home_;
    fs::path tmp_;
};

TEST_F(GeminiSource, FixtureHomeGivesTheExpectedEvents) {
    prepare_home();
    expect_home_output(home_, "gemini/home.expected.jsonl");
}

// A legacy whole-session file resumed by the agent: every message copied into
// a log of the same name beside it (same session id, same message ids), the
// old file left in place. Each message is one event, the later ones once too.
TEST_F(GeminiSource, ResumedLegacySessionCountsEachMessageOnce) {
    e2e::copy_fixture("gemini/resumed", home_);
    expect_home_output(home_, "gemini/resumed.expected.jsonl");
}

TEST_F(GeminiSource, UnreadableLogCostsOnlyItsOwnEvents) {
    prepare_home();
    const fs::path locked = tmp_ / "c0ffee/chats/session-locked.jsonl";
    e2e::write_fixture_file(locked, reply("locked") + "\n");
    e2e::make_unreadable(locked);
    const auto result = run({{"HOME", home_.string()}});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(compare_with_expected(result.out, "gemini/home.expected.jsonl"), "");
}

TEST_F(GeminiSource, DataDirVariableReplacesTheHomeDirectory) {
    e2e::copy_fixture("gemini/home", home_);
    const std::string pro = (tmp_ / "3f9a2c").string();
    const std::string other = (tmp_ / "77be01").string();
    // Pieces trimmed, empty ones dropped, a repeated root read once, missing ones ignored.
    const auto result = run(
        {{"HOME", dir_.path().string()},
         {"GEMINI_DATA_DIR", " " + other + " , ," + pro + "," + other + "/," + (dir_.path() / "missing").string()}});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(compare_with_expected(result.out, "gemini/data_dirs.expected.jsonl"), "");

    // A variable naming no directory does not fall back to the home directory.
    for (const char* value : {"", " , ", "/nonexistent/gemini"}) {
        EXPECT_EQ(run({{"HOME", home_.string()}, {"GEMINI_DATA_DIR", value}}).out, closing_line("empty")) << value;
    }
}

TEST_F(GeminiSource, NoHomeDirectoryIsNotAnError) { EXPECT_EQ(run({}).out, closing_line("empty")); }

}  // namespace

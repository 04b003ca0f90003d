// The "droid" source end to end: the built reader on fixture homes.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fixture_files.hpp"
#include "harness.hpp"
#include "log_source_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::compare_with_expected;

// Fixture for the "droid" source: each test gets its own temporary directory from LogSourceTest,
// with the fake home directory and its sessions root below it.
class DroidSource : public e2e::LogSourceTest {
protected:
    // sessions_ is derived from home_, so home_ must be declared, and thus initialised, before it.
    DroidSource() : e2e::LogSourceTest("droid"), home_(dir_.path() / "home"), sessions_(home_ / ".factory/sessions") {}

    // The committed fixture home plus the files that must not be committed.
    void prepare_home() {
        // Every file written after the copy goes into the "-work-app" session directory of the
        // copied fixture.
        e2e::copy_fixture("droid/home", home_);
        const fs::path app = sessions_ / "-work-app";
        // The model value ends in a lone UTF-8 lead byte, so the file's text is not valid UTF-8.
        e2e::write_fixture_file(app / "bad-utf8.settings.json",
                                R"({"model":"caf\xC3","tokenUsage":{"inputTokens":5}})");
        e2e::write_fixture_file(app / "empty.settings.json", "");
        // The file name itself is made of bytes that are not valid UTF-8.
        e2e::write_fixture_file(app / "\xFF\xFE.settings.json", R"({"model":"gpt-5","tokenUsage":{"inputTokens":5}})");
        // A settings file whose name is only the suffix, with an empty stem.
        e2e::write_fixture_file(
            app / ".settings.json",
            R"({"model":"gpt-5","providerLockTimestamp":"2025-04-01T00:00:00Z","tokenUsage":{"inputTokens":5}})");
        // A directory whose name ends like a settings file; it gets the fixture time by hand
        // because write_fixture_file is not used for it.
        fs::create_directories(app / "dir.settings.json");
        e2e::set_fixture_mtime(app / "dir.settings.json");
        // 16 << 20 is 16777216 bytes of 'x' on one JSON line.
        e2e::write_fixture_file(app / "huge-line.settings.json",
                                R"({"model":"gpt-5","providerLockTimestamp":"2025-04-02T00:00:00Z","notes":")" +
                                    std::string(16 << 20, 'x') + R"(","tokenUsage":{"inputTokens":6}})");
        // 100000 nested arrays opened and closed inside one value.
        e2e::write_fixture_file(app / "deep.settings.json",
                                R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}");
        // A link is not followed.
        e2e::write_fixture_file(home_ / "outside.settings.json", R"({"model":"gpt-5","tokenUsage":{"inputTokens":5}})");
        // The link sits in sessions/-work-app, so three ".." steps (to sessions, .factory, then
        // home) reach home_/outside.settings.json.
        fs::create_symlink("../../../outside.settings.json", app / "link.settings.json");
    }

    fs::path home_;
    fs::path sessions_;
};

// The fixture home with every generated file must give exactly the committed expected output.
TEST_F(DroidSource, FixtureHomeGivesTheExpectedEvents) {
    prepare_home();
    expect_home_output(home_, "droid/home.expected.jsonl");
}

// Adds a file no one can read to the prepared home; the output must equal that of the home without
// it, and the run must still succeed.
TEST_F(DroidSource, UnreadableSettingsFileCostsOnlyItself) {
    prepare_home();
    const fs::path locked = sessions_ / "-work-app/locked.settings.json";
    e2e::write_fixture_file(locked, R"({"model":"gpt-5","tokenUsage":{"inputTokens":5}})");
    e2e::make_unreadable(locked);
    const auto result = run({{"HOME", home_.string()}});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(compare_with_expected(result.out, "droid/home.expected.jsonl"), "");
}

// Traced, the variable splits into " first ", " ", "second", "first//./" and "second/missing":
// trimming and dropping empties leaves first, second, a repeat of first, and a missing directory.
TEST_F(DroidSource, SessionsVariableReplacesTheHomeDirectoryAndTheLatestFileWins) {
    e2e::copy_fixture("droid/home", home_);
    e2e::copy_fixture("droid/second_root", dir_.path() / "second");
    const std::string first = sessions_.string();
    const std::string second = (dir_.path() / "second").string();
    // Pieces trimmed, empty ones dropped, a repeated root ("//", "/.", "/") read once.
    const auto result =
        run({{"HOME", dir_.path().string()},
             {"DROID_SESSIONS_DIR", " " + first + " , ," + second + "," + first + "//./," + second + "/missing"}});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(compare_with_expected(result.out, "droid/two_roots.expected.jsonl"), "");

    // Set but naming no directory: nothing, and no fallback to the home directory.
    for (const char* value : {"", ",", " , ", "/nonexistent/droid"}) {
        // Each value, even one naming a missing directory, yields only the "empty" closing line
        // although HOME holds data.
        EXPECT_EQ(run({{"HOME", home_.string()}, {"DROID_SESSIONS_DIR", value}}).out, closing_line("empty")) << value;
    }
}

// With no environment at all the default location cannot be formed, giving "error"; a HOME without
// a sessions tree gives "empty".
TEST_F(DroidSource, DefaultLocationWithoutHomeDirectoryFailsTheSource) {
    EXPECT_EQ(run({}).out, closing_line("error"));
    EXPECT_EQ(run({{"HOME", dir_.path().string()}}).out, closing_line("empty"));
}

}  // namespace

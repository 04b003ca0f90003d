// The "amp" source end to end: the built reader on fixture homes.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fixture_files.hpp"
#include "harness.hpp"
#include "log_source_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::compare_with_expected;

std::string thread_text(const std::string& id, const std::string& time, const std::string& extra = "") {
    return R"({"id":")" + id + R"(")" + extra +
           R"(,"messages":[{"role":"assistant","messageId":1,"usage":{"model":"claude-haiku-4-5","inputTokens":20,"outputTokens":2,"timestamp":")" +
           time + R"("}}]})";
}

class AmpSource : public e2e::LogSourceTest {
protected:
    AmpSource()
        : e2e::LogSourceTest("amp"), home_(dir_.path() / "home"), threads_(home_ / ".local/share/amp/threads") {}

    // The committed fixture home plus the files that are made here.
    void prepare_home() {
        e2e::copy_fixture("amp/home", home_);
        // Invalid UTF-8 inside a string makes the whole thread unreadable.
        e2e::write_fixture_file(threads_ / "T-invalid-utf8.json",
                                thread_text("T-invalid-utf8", "2025-03-01T14:00:00Z", R"(,"title":"caf\xC3 au lait")"));
        // One enormous line is read like any other thread.
        e2e::write_fixture_file(
            threads_ / "T-huge.json",
            thread_text("T-huge", "2025-03-01T14:01:00Z", R"(,"title":")" + std::string(16 << 20, 'x') + "\""));
        e2e::write_fixture_file(threads_ / "T-empty.json", "");
        // Nesting far beyond any real thread.
        e2e::write_fixture_file(threads_ / "T-deep.json",
                                R"({"id":"T-deep","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}");
        // A link is not followed, even to a thread file.
        fs::create_symlink("../T-outside.json", threads_ / "T-link.json");
    }

    fs::path home_;
    fs::path threads_;
};

TEST_F(AmpSource, FixtureHomeGivesTheExpectedEvents) {
    prepare_home();
    expect_home_output(home_, "amp/home.expected.jsonl");
}

TEST_F(AmpSource, UnreadableThreadFileCostsOnlyItsOwnEntries) {
    prepare_home();
    e2e::write_fixture_file(threads_ / "T-locked.json", thread_text("T-locked", "2025-03-01T15:00:00Z"));
    e2e::make_unreadable(threads_ / "T-locked.json");
    const auto result = run({{"HOME", home_.string()}});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(compare_with_expected(result.out, "amp/home.expected.jsonl"), "");
}

TEST_F(AmpSource, DataDirVariableReplacesTheHomeDirectory) {
    e2e::copy_fixture("amp/home", home_);
    e2e::copy_fixture("amp/data_dirs", dir_.path() / "data");
    const std::string data = (dir_.path() / "data").string();
    e2e::expect_read_only_run(
        dir_.path(),
        options({{"HOME", home_.string()},
                 {"AMP_DATA_DIR", " " + data + "/one , ," + data + "/two ," + data + "/one/," + data + "/./one," +
                                      data + "/not-a-dir," + data + "/missing"}}),
        "amp/data_dirs.expected.jsonl");
}

TEST_F(AmpSource, SetButEmptyDataDirVariableReadsNothing) {
    e2e::copy_fixture("amp/home", home_);
    for (const char* value : {"", ",", " , "}) {
        const auto result = run({{"HOME", home_.string()}, {"AMP_DATA_DIR", value}});
        EXPECT_EQ(result.exit_code, 0) << value;
        EXPECT_EQ(result.out, closing_line("empty")) << "AMP_DATA_DIR='" << value << "'";
    }
}

TEST_F(AmpSource, DefaultLocationWithoutHomeDirectoryFailsTheSource) {
    const auto result = run({});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, closing_line("error"));
    // A home without Amp data is simply empty.
    EXPECT_EQ(run({{"HOME", dir_.path().string()}}).out, closing_line("empty"));
}

}  // namespace

// The "qwen" source end to end: the built reader on fixture homes. The reader
// runs in a fresh working directory with relative data paths, so that the
// file-position message ids (and the event ids made from them) are stable.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fixture_files.hpp"
#include "harness.hpp"
#include "log_source_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::compare_with_expected;

std::string assistant_line(const std::string& session, const std::string& time, const std::string& extra = "") {
    return R"({"type":"assistant","timestamp":")" + time + R"(","sessionId":")" + session +
           R"(","model":"qwen3-coder-plus","usageMetadata":{"promptTokenCount":10,"candidatesTokenCount":1})" + extra +
           "}";
}

class QwenSource : public e2e::LogSourceTest {
protected:
    QwenSource() : e2e::LogSourceTest("qwen", e2e::RunIn::temp_dir) {}

    // The committed fixture home plus the files that are made here: invalid
    // UTF-8 in a line and in a file name, one enormous line, a symbolic link.
    void prepare_home() {
        e2e::copy_fixture("qwen/home", "home");
        const fs::path chats = "home/.qwen/projects/web/chats";
        e2e::write_fixture_file(chats / "bad-utf8.jsonl",
                                assistant_line("sess-3", "2025-03-01T10:20:00.000Z", R"(,"note":"caf\xC3")") + "\n" +
                                    assistant_line("sess-3", "2025-03-01T10:21:00.000Z") + "\n");
        // No session id: the session falls back to the project and a stem that is not text.
        e2e::write_fixture_file(
            chats / "\xFF\xFE-raw.jsonl",
            R"({"type":"assistant","timestamp":"2025-03-01T10:22:00.000Z","model":"qwen3-coder-plus","usageMetadata":{"promptTokenCount":3}})"
            "\n");
        const std::string filler(16 << 20, 'x');
        e2e::write_fixture_file(
            "home/.qwen/projects/api/chats/huge.jsonl",
            assistant_line("sess-2", "2025-03-01T10:23:00.000Z", R"(,"content":")" + filler + "\""));
        e2e::write_fixture_file("home/outside.jsonl", assistant_line("linked", "2025-03-01T10:24:00.000Z") + "\n");
        fs::create_symlink("../../../../outside.jsonl", chats / "link.jsonl");
    }
};

TEST_F(QwenSource, FixtureHomeGivesTheExpectedEvents) {
    prepare_home();
    expect_home_output("home", "qwen/home.expected.jsonl");
}

TEST_F(QwenSource, UnreadableChatFileCostsOnlyItsOwnEntries) {
    prepare_home();
    const fs::path locked = "home/.qwen/projects/web/chats/locked.jsonl";
    e2e::write_fixture_file(locked, assistant_line("locked", "2025-03-01T10:30:00.000Z") + "\n");
    e2e::make_unreadable(locked);
    const auto result = run({{"HOME", "home"}});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(compare_with_expected(result.out, "qwen/home.expected.jsonl"), "");
}

TEST_F(QwenSource, DataDirVariableReplacesTheHomeDirectory) {
    e2e::copy_fixture("qwen/home", "home");
    e2e::copy_fixture("qwen/data_dirs", "data");
    // Pieces are trimmed, empty pieces dropped, a repeated root read once,
    // non-directories ignored; ~/.qwen is not read.
    e2e::expect_read_only_run(
        ".",
        options(
            {{"HOME", "home"}, {"QWEN_DATA_DIR", " data/first , ,data/second,data/first,data/not-a-dir,data/missing"}}),
        "qwen/data_dirs.expected.jsonl");
}

TEST_F(QwenSource, SetButEmptyDataDirVariableReadsNothing) {
    e2e::copy_fixture("qwen/home", "home");
    for (const char* value : {"", ",", " , ", "data/missing"}) {
        const auto result = run({{"HOME", "home"}, {"QWEN_DATA_DIR", value}});
        EXPECT_EQ(result.exit_code, 0) << value;
        EXPECT_EQ(result.out, closing_line("empty")) << "QWEN_DATA_DIR='" << value << "'";
    }
}

TEST_F(QwenSource, NoHomeDirectoryIsNotAnError) {
    const auto result = run({});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, closing_line("empty"));
}

}  // namespace

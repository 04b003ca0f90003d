// The "codex" source end to end: the built reader on a fixture Codex home.
// The compressed rollouts are made here with libzstd.

#include <gtest/gtest.h>
#include <zstd.h>

#include <map>
#include <set>
#include <string>

#include "fixture_files.hpp"
#include "harness.hpp"
#include "log_source_fixture.hpp"

namespace {

namespace fs = std::filesystem;

std::string zstd_frame(const std::string& text) {
    std::string out(ZSTD_compressBound(text.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3));
    return out;
}

constexpr const char* kDay = "home/.codex/sessions/2026/06/06/";
constexpr const char* kTwin = "rollout-2026-06-06T06-00-00-019c000c-0000-7000-8000-00000000000t.jsonl";

// One call of its own thread, as a compressed rollout holds it.
std::string compressed_rollout(const std::string& thread, const std::string& time, int input) {
    const std::string count = std::to_string(input);
    return zstd_frame(
        R"({"timestamp":")" + time + R"(","type":"session_meta","payload":{"id":")" + thread + R"(","timestamp":")" +
        time +
        R"("}})"
        "\n"
        R"({"timestamp":")" +
        time +
        R"(","type":"turn_context","payload":{"model":"gpt-5.5"}})"
        "\n"
        R"({"timestamp":")" +
        time + R"(","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":)" +
        count + R"(,"output_tokens":1},"last_token_usage":{"input_tokens":)" + count +
        R"(,"output_tokens":1}}}})"
        "\n");
}

class CodexSource : public e2e::LogSourceTest {
protected:
    CodexSource() : e2e::LogSourceTest("codex", e2e::RunIn::temp_dir) {}

    // The committed home, a .jsonl.zst beside its .jsonl (not read: it would add
    // a call of 999 input tokens) and one alone (read).
    void prepare_home() {
        e2e::copy_fixture("codex/home", "home");
        e2e::write_fixture_file(
            std::string(kDay) + kTwin + ".zst",
            compressed_rollout("019c000c-0000-7000-8000-00000000000t", "2026-06-06T06:00:00.000Z", 999));
        e2e::write_fixture_file(
            std::string(kDay) + "rollout-2026-06-06T07-00-00-019c000d-0000-7000-8000-00000000000z.jsonl.zst",
            compressed_rollout("019c000d-0000-7000-8000-00000000000z", "2026-06-06T07:00:01.000Z", 321));
    }

    // The event ids of a run of the codex source over `home`.
    std::set<std::string> ids(const std::map<std::string, std::string>& env) const {
        const auto result = run(env);
        EXPECT_EQ(result.exit_code, 0);
        std::set<std::string> out;
        for (std::size_t at = result.out.find("\"id\":\""); at != std::string::npos;
             at = result.out.find("\"id\":\"", at + 1)) {
            out.insert(result.out.substr(at + 6, 64));
        }
        return out;
    }
};

TEST_F(CodexSource, FixtureHomeGivesTheExpectedEvents) {
    prepare_home();
    expect_home_output("home", "codex/home.expected.jsonl");
}

// CODEX_HOME names the one directory read; blank means the default.
TEST_F(CodexSource, HomeVariableNamesTheOnlyDirectory) {
    prepare_home();
    fs::create_directories("elsewhere");
    fs::rename("home/.codex", "elsewhere/codex");
    e2e::expect_read_only_run(".", options({{"HOME", "home"}, {"CODEX_HOME", "elsewhere/codex"}}),
                              "codex/home.expected.jsonl");
    EXPECT_EQ(run({{"HOME", "home"}, {"CODEX_HOME", " "}}).out, closing_line("empty"));
    fs::rename("elsewhere/codex", "home/.codex");
    e2e::expect_read_only_run(".", options({{"HOME", "home"}, {"CODEX_HOME", " "}}), "codex/home.expected.jsonl");
    EXPECT_EQ(run({{"HOME", "home"}, {"CODEX_HOME", "elsewhere/missing"}}).out, closing_line("empty"));
    EXPECT_EQ(run({}).out, closing_line("empty"));
}

// A thread's ids stay when its file grows or moves, and a copied call moves to
// the fork only when its parent's file is gone.
TEST_F(CodexSource, EventIdsSurviveGrowthArchivingAndCompression) {
    prepare_home();
    const std::map<std::string, std::string> env = {{"HOME", "home"}};
    const std::set<std::string> before = ids(env);
    ASSERT_EQ(before.size(), 18u);
    const fs::path day = "home/.codex/sessions/2026/03/01";
    const fs::path parent = day / "rollout-2026-03-01T10-00-00-019c0002-0000-7000-8000-00000000000p.jsonl";
    const fs::path archived = "home/.codex/archived_sessions" / parent.filename();

    // Resumed: a call appended.
    std::string text = e2e::read_text(parent);
    e2e::write_fixture_file(
        parent,
        text +
            R"({"timestamp":"2026-03-02T09:00:00.000Z","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":5500,"output_tokens":310},"last_token_usage":{"input_tokens":500,"output_tokens":10}}}})"
            "\n");
    std::set<std::string> grown = ids(env);
    EXPECT_EQ(grown.size(), before.size() + 1);
    for (const std::string& id : before) EXPECT_TRUE(grown.contains(id)) << "lost on growth: " << id;

    // Archived, then compressed in the archive.
    fs::rename(parent, archived);
    EXPECT_EQ(ids(env), grown);
    const std::string archived_text = e2e::read_text(archived);
    fs::remove(archived);
    e2e::write_fixture_file(archived.string() + ".zst", zstd_frame(archived_text));
    EXPECT_EQ(ids(env), grown);

    // Gone: the fork and the forked sub-agent now count the calls they copied.
    fs::remove(archived.string() + ".zst");
    EXPECT_EQ(ids(env).size(), grown.size() - 3 + 2);
}

// Read only when named: the default run is the same with a Codex home as without.
TEST_F(CodexSource, DefaultRunLeavesItOut) {
    prepare_home();
    fs::create_directory("empty");
    const auto with = e2e::run_reader({{}, {{"HOME", "home"}}});
    const auto without = e2e::run_reader({{}, {{"HOME", "empty"}}});
    EXPECT_EQ(with.exit_code, 0);
    EXPECT_EQ(with.out, without.out);
    EXPECT_EQ(with.out.find("codex"), std::string::npos);
    const auto all = e2e::run_reader({{"--source", "all"}, {{"HOME", "home"}}});
    EXPECT_NE(all.out.find(R"("status":"ok","tool":"codex"})"), std::string::npos) << all.out;
}

}  // namespace

/*
 * Tests the pi loader end to end by writing session files into a temporary directory and loading
 * them with load_entries_from_paths. Each test checks the input token counts in time order, so a
 * dropped or kept entry shows up directly. A session whose header names a parent session, directly
 * or through a chain, loses the usage it replays from that parent. When any link in the chain
 * cannot be trusted or resolved, every entry is kept. The same call seen twice in one session is
 * returned once, and files under subagent-artifacts give nothing. A last test covers lexical path
 * normalisation.
 */
#include "meterly_adapter_pi/loader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "meterly_adapter_pi/detail/loader.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace meterly_adapter_pi::loader;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

// An empty parent leaves out the parentSession key. The default time is midnight, before every
// call() time.
std::string header(const std::string& parent = "", const std::string& time = "2025-01-02T00:00:00Z") {
    std::string line = R"({"type":"session","timestamp":")" + time + "\"";
    if (!parent.empty()) line += R"(,"parentSession":")" + parent + "\"";
    return line + "}\n";
}

// A usage line at 03:00:<second> with <input> input tokens.
std::string call(int second, int input) {
    // Seconds below 10 get a leading zero so the time stays well formed, e.g. call(5, 50) writes
    // 03:00:05Z.
    return R"({"timestamp":"2025-01-02T03:00:)" + std::string(second < 10 ? "0" : "") + std::to_string(second) +
           R"(Z","message":{"role":"assistant","model":"m","usage":{"input":)" + std::to_string(input) + "}}}\n";
}

// Each test gets its own TempDir. catalog_ stays empty, so these tests check counts rather than
// prices.
class PiLoader : public ::testing::Test {
protected:
    fs::path write(const std::string& relative, const std::string& text) { return dir_.write(relative, text); }

    // The input counts of the loaded entries in time order, as the driver orders them.
    std::vector<std::uint64_t> inputs() {
        // Loads every file under the temporary root in one call.
        auto entries = load_entries_from_paths({dir_.path()}, catalog_);
        EXPECT_TRUE(entries.has_value());
        // The sort is stable, so entries with equal timestamps keep the order the loader gave
        // them.
        std::stable_sort(entries->begin(), entries->end(),
                         [](const LoadedEntry& a, const LoadedEntry& b) { return a.timestamp_ms < b.timestamp_ms; });
        std::vector<std::uint64_t> out;
        for (const LoadedEntry& e : *entries) out.push_back(e.usage.input_tokens);
        return out;
    }

    meterly_test::TempDir dir_;
    PricingMap catalog_;
};

// The parent has inputs 1, 2, 3. The child was forked at 03:00:10 and repeats the 03:00:01 and
// 03:00:02 calls, so only its 40 survives, giving 1, 2, 3, 40.
TEST_F(PiLoader, ForkDropsTheUsageItRepeatsFromItsParent) {
    const fs::path parent = write("p/parent.jsonl", header() + call(1, 1) + call(2, 2) + call(3, 3));
    // Repeats 1 and 2, then goes its own way; the parent is named absolutely.
    write("p/child.jsonl", header(parent.string(), "2025-01-02T03:00:10Z") + call(1, 1) + call(2, 2) + call(4, 40));
    EXPECT_EQ(inputs(), (std::vector<std::uint64_t>{1, 2, 3, 40}));
}

// "parent.jsonl" is resolved against p/, the child's own directory.
TEST_F(PiLoader, ParentNamedRelativeToTheChildDirectory) {
    write("p/parent.jsonl", header() + call(1, 1) + call(2, 2));
    write("p/child.jsonl", header("parent.jsonl", "2025-01-02T03:00:10Z") + call(1, 1) + call(5, 50));
    EXPECT_EQ(inputs(), (std::vector<std::uint64_t>{1, 2, 50}));
}

// The parent's 03:00:07 call is after the 03:00:05 fork time, so it cannot be a replay.
TEST_F(PiLoader, ParentUsageAfterTheForkIsNotRepeated) {
    write("p/parent.jsonl", header() + call(1, 1) + call(7, 7));
    // Forked at 03:00:05: the child's copy of the 03:00:07 call is its own.
    write("p/child.jsonl", header("parent.jsonl", "2025-01-02T03:00:05Z") + call(1, 1) + call(7, 7));
    EXPECT_EQ(inputs(), (std::vector<std::uint64_t>{1, 7, 7}));
}

// Repeats are removed at each link. The child loses 1, and the grandchild loses 1 and 11, leaving
// 1, 11, 21.
TEST_F(PiLoader, GrandchildOfATrustedChainLosesItsRepeatedPrefix) {
    write("p/top.jsonl", header() + call(1, 1));
    write("p/child.jsonl", header("top.jsonl", "2025-01-02T03:00:10Z") + call(1, 1) + call(11, 11));
    write("p/grandchild.jsonl",
          header("child.jsonl", "2025-01-02T03:00:20Z") + call(1, 1) + call(11, 11) + call(21, 21));
    EXPECT_EQ(inputs(), (std::vector<std::uint64_t>{1, 11, 21}));
}

// Each case spoils the top file differently. Because trust fails at the top, no file in the chain
// is trimmed, and all 1 + 2 + 3 = 6 entries remain.
TEST_F(PiLoader, AnUntrustedFileUpTheChainKeepsEveryEntry) {
    struct Case {
        const char* name;
        std::string top;
    };
    const Case cases[] = {
        {"top without a usable time", header("", "yesterday") + call(1, 1)},
        {"top without a header", call(1, 1)},
        {"top with an unusable parent", R"({"type":"session","timestamp":"2025-01-02T00:00:00Z","parentSession":""})"
                                        "\n" +
                                            call(1, 1)},
    };
    // A fresh directory per case keeps one case's files from being seen by the next.
    for (const Case& c : cases) {
        meterly_test::TempDir dir;
        dir.write("p/top.jsonl", c.top);
        dir.write("p/child.jsonl", header("top.jsonl", "2025-01-02T03:00:10Z") + call(1, 1) + call(11, 11));
        dir.write("p/grandchild.jsonl",
                  header("child.jsonl", "2025-01-02T03:00:20Z") + call(1, 1) + call(11, 11) + call(21, 21));
        auto entries = load_entries_from_paths({dir.path()}, catalog_);
        ASSERT_TRUE(entries.has_value());
        // Different files are different sessions, so nothing is an exact duplicate.
        EXPECT_EQ(entries->size(), 6u) << c.name;
    }
}

// A missing parent, a file naming itself, and two files naming each other all leave their entries
// untouched.
TEST_F(PiLoader, ForksThatCannotBeLinkedKeepEveryEntry) {
    write("p/a.jsonl", header("missing.jsonl", "2025-01-02T03:00:10Z") + call(1, 1));
    write("p/self.jsonl", header("self.jsonl", "2025-01-02T03:00:10Z") + call(2, 2));
    // Two forks of each other: a cycle.
    write("p/x.jsonl", header("y.jsonl", "2025-01-02T03:00:10Z") + call(3, 3));
    write("p/y.jsonl", header("x.jsonl", "2025-01-02T03:00:10Z") + call(3, 3));
    EXPECT_EQ(inputs(), (std::vector<std::uint64_t>{1, 2, 3, 3}));
}

// The session is the stem after its first underscore, so 2025_s and 2026_s are both session "s" of
// project "proj" and their three identical calls collapse to one. The subagent-artifacts file
// contributes nothing.
TEST_F(PiLoader, SameUsageTwiceInOneSessionIsReturnedOnce) {
    // Same project, session, time, model, counts and cost: one call.
    write("sessions/proj/one/2025_s.jsonl", call(1, 1) + call(1, 1));
    write("sessions/proj/two/2026_s.jsonl", call(1, 1));
    write("sessions/proj/subagent-artifacts/2027_s.jsonl", call(2, 2));
    EXPECT_EQ(inputs(), (std::vector<std::uint64_t>{1}));
}

// 04:00:01+01:00 is the same instant as 03:00:01Z. Both calls are kept because their identities
// differ.
TEST_F(PiLoader, TheSameInstantWrittenTwoWaysIsTwoCalls) {
    // The identity keeps the time as written, not the instant it names.
    const std::string later = R"({"timestamp":"2025-01-02T04:00:01+01:00","message":{"role":"assistant","model":"m",)"
                              R"("usage":{"input":1}}})"
                              "\n";
    write("sessions/proj/one/2025_s.jsonl", call(1, 1) + later);
    EXPECT_EQ(inputs(), (std::vector<std::uint64_t>{1, 1}));
}

// A relative input is anchored at the current directory, and ".." at the root stays at the root.
// The artifact check matches the exact directory name, not a prefix.
TEST(PiPaths, NormalizeIsLexical) {
    EXPECT_EQ(normalize_path("/a/./b/../c//d/"), fs::path("/a/c/d"));
    EXPECT_EQ(normalize_path("/../a"), fs::path("/a"));
    EXPECT_EQ(normalize_path("x/../y"), fs::current_path() / "y");
    EXPECT_TRUE(is_subagent_artifact_transcript("/h/subagent-artifacts/x.jsonl"));
    EXPECT_FALSE(is_subagent_artifact_transcript("/h/subagent-artifacts-old/x.jsonl"));
}

}  // namespace

/*
 * Checks that the Droid loader keeps one entry per session across all settings roots. The file
 * with the latest lock time wins, and on equal times the file with the later path wins.
 */
#include "meterly_adapter_droid/loader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace {

using meterly_core::types::LoadedEntry;

// Builds a minimal settings document with only a lock time and an input count, so the input shows
// which file was kept.
std::string settings(const char* time, int input) {
    return std::string(R"({"providerLockTimestamp":")") + time + R"(","tokenUsage":{"inputTokens":)" +
           std::to_string(input) + "}}";
}

TEST(DroidLoader, TheLatestFileOfASessionWinsAndOnEqualTimesTheLastPath) {
    meterly_test::TempDir dir;
    const struct {
        const char* file;
        const char* time;
        int input;
    } files[] = {
        {"a/p/later.settings.json", "2025-01-02T00:00:00Z", 1},
        {"b/p/later.settings.json", "2025-01-03T00:00:00Z", 2},  // later time: wins
        {"a/p/tie.settings.json", "2025-01-02T00:00:00Z", 3},
        {"b/p/tie.settings.json", "2025-01-02T00:00:00Z", 4},      // equal time, last path: wins
        {"a/q/earlier.settings.json", "2025-01-05T00:00:00Z", 5},  // later time: wins over the later path
        {"b/q/earlier.settings.json", "2025-01-04T00:00:00Z", 6},
        {"b/q/alone.settings.json", "2025-01-01T00:00:00Z", 7},
    };
    // Each session except alone has one file under root a and one under b, and the pairs test both
    // the time rule and the path rule.
    for (const auto& f : files) dir.write(f.file, settings(f.time, f.input));
    meterly_test::ScopedEnv env;
    // Both temporary roots are given through the variable, separated by a comma.
    env.set("DROID_SESSIONS_DIR", (dir / "a").string() + "," + (dir / "b").string());

    // No catalog is needed for entries to be kept.
    const meterly_core::pricing::PricingMap empty_catalog;
    auto entries = meterly_adapter_droid::loader::load_entries(empty_catalog);
    ASSERT_TRUE(entries.has_value());
    std::vector<std::tuple<std::string, std::string, std::uint64_t>> kept;
    // The session text, the entry id (the session with droid: before it) and the input count
    // identify the surviving file.
    for (const LoadedEntry& e : *entries) kept.emplace_back(e.session.str(), e.id, e.usage.input_tokens);
    // Sorted so the check does not depend on the order in which load_entries returns entries.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::tuple<std::string, std::string, std::uint64_t>>{
                        {"alone", "droid:alone", 7},
                        {"earlier", "droid:earlier", 5},
                        {"later", "droid:later", 2},
                        {"tie", "droid:tie", 4},
                    }));
}

}  // namespace

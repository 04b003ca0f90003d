/*
 * Tests data_dir and discover_session_files against a fixture built from the ".grok" default
 * folder and the "GROK_HOME" variable. The fixture provides root_ as the base directory, dir_ for
 * writing files and env_ for setting variables. The tests cover how the variable's value is read,
 * the fallback to the home directory, and which session files are found and in what order.
 */
#include "meterly_adapter_grok/paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "roots_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace meterly_adapter_grok::paths;

class GrokRoots : public meterly_test::RootsFixture {
protected:
    GrokRoots() : RootsFixture(".grok", "GROK_HOME") {}
};

TEST_F(GrokRoots, HomeVariableNamesOneDirectoryOrNothing) {
    // With the variable unset, the result is .grok under the fixture's home.
    EXPECT_EQ(data_dir(), root_ / "home/.grok");
    const struct {
        std::string value;
        std::optional<fs::path> dir;
    } cases[] = {
        {" " + (root_ / "a").string() + " ", root_ / "a"},
        {(root_ / "file").string(), std::nullopt},  // not a directory: ~/.grok is not tried
        {(root_ / "missing").string(), std::nullopt},
        {(root_ / "a").string() + "," + (root_ / "b").string(), std::nullopt},  // not a list
        {"  ", root_ / "home/.grok"},                                           // blank: as if unset
    };
    for (const auto& c : cases) {
        env_.set("GROK_HOME", c.value);
        EXPECT_EQ(data_dir(), c.dir) << c.value;
    }
    // With neither the variable nor HOME set, no directory is found.
    env_.unset("GROK_HOME");
    env_.unset("HOME");
    EXPECT_EQ(data_dir(), std::nullopt);
}

TEST_F(GrokRoots, SessionFilesAreUpdatesFilesWithTheirSummary) {
    // The files include another .jsonl, a nested updates file, one outside sessions, and a folder
    // name containing a dot.
    for (const char* file : {"b/sessions/s2/updates.jsonl", "b/sessions/s1/updates.jsonl", "b/sessions/s1/summary.json",
                             "b/sessions/s.0/updates.jsonl", "b/sessions/x/other.jsonl",
                             "b/sessions/deep/er/updates.jsonl", "b/updates.jsonl"}) {
        dir_.write(file, "{}\n");
    }
    fs::create_directories(root_ / "b/sessions/s2/summary.json");  // a directory is no summary
    env_.set("GROK_HOME", (root_ / "b").string());
    const auto files = discover_session_files();
    std::vector<std::pair<fs::path, std::optional<fs::path>>> found;
    for (const auto& f : files) found.emplace_back(f.updates, f.summary);
    const fs::path s = root_ / "b/sessions";
    // The paths sort bytewise, so "s.0" comes before "s1" because '.' orders below '1'; only s1
    // has a regular-file summary.
    EXPECT_EQ(found, (std::vector<std::pair<fs::path, std::optional<fs::path>>>{
                         {s / "deep/er/updates.jsonl", std::nullopt},
                         {s / "s.0/updates.jsonl", std::nullopt},
                         {s / "s1/updates.jsonl", s / "s1/summary.json"},
                         {s / "s2/updates.jsonl", std::nullopt},
                     }));
}

}  // namespace

/*
 * Tests root resolution and thread file listing against a fixture whose temporary tree (root_)
 * holds a home directory with the default Amp directory. env_ sets and unsets variables, and dir_
 * writes files.
 */
#include "meterly_adapter_amp/paths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "roots_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace meterly_adapter_amp::paths;

class AmpRoots : public meterly_test::RootsFixture {
protected:
    AmpRoots() : RootsFixture(".local/share/amp", "AMP_DATA_DIR") {}
};

TEST_F(AmpRoots, VariableListIsDeduplicatedComponentByComponent) {
    const std::string a = (root_ / "a").string();
    const std::string b = (root_ / "b").string();
    const struct {
        std::string value;
        std::vector<fs::path> roots;
    } cases[] = {
        {" " + a + " ,  ," + b + "," + a, {a, b}},
        {a + "//," + a + "/.," + a, {a + "//"}},
        {"", {}},
        {" , ", {}},
        {(root_ / "file").string() + "," + (root_ / "missing").string() + "," + b, {b}},
        {"\xff", {root_ / "home/.local/share/amp"}},  // not text: as if unset
    };
    // Pieces are trimmed and empty ones skipped, and a repeat keeps its first spelling, so a//,
    // a/. and a count as one. An empty or blank value gives no roots rather than the default, and
    // files and missing directories are dropped.
    for (const auto& c : cases) {
        env_.set("AMP_DATA_DIR", c.value);
        const auto found = roots();
        ASSERT_TRUE(found.has_value()) << c.value;
        EXPECT_EQ(*found, c.roots) << c.value;
    }
}

TEST_F(AmpRoots, DefaultNeedsAHomeDirectory) {
    auto found = roots();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, std::vector<fs::path>{root_ / "home/.local/share/amp"});

    // Without the default directory the result is empty, not an error.
    fs::remove_all(root_ / "home/.local");
    found = roots();
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->empty());

    env_.unset("HOME");
    found = roots();
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().message, "home directory is not set");

    env_.set("AMP_DATA_DIR", (root_ / "a").string());  // the variable needs no home
    found = roots();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, std::vector<fs::path>{root_ / "a"});
}

TEST_F(AmpRoots, ThreadFilesAreJsonFilesBelowThreads) {
    for (const char* file :
         {"a/threads/T-1.json", "a/threads/old/T-2.json", "a/threads/T-3.jsonl", "a/T-4.json", "a/threads/T-5.JSON"}) {
        dir_.write(file, "{}");
    }
    auto files = thread_files(root_ / "a");
    // Sorted because directory order is not fixed. Only lowercase .json files below threads are
    // listed, nested folders included.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<fs::path>{root_ / "a/threads/T-1.json", root_ / "a/threads/old/T-2.json"}));
    // A root without a threads directory gives no files.
    EXPECT_TRUE(thread_files(root_ / "b").empty());
}

}  // namespace

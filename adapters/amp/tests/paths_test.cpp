#include "meterly_adapter_amp/paths.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace meterly_adapter_amp::paths;

class AmpRoots : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vela-amp-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "home/.local/share/amp");
        fs::create_directories(root_ / "a");
        fs::create_directories(root_ / "b");
        std::ofstream(root_ / "file") << "x";
        ::setenv("HOME", (root_ / "home").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("AMP_DATA_DIR");
        fs::remove_all(root_);
    }
    fs::path root_;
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
    for (const auto& c : cases) {
        ::setenv("AMP_DATA_DIR", c.value.c_str(), 1);
        const auto found = roots();
        ASSERT_TRUE(found.has_value()) << c.value;
        EXPECT_EQ(*found, c.roots) << c.value;
    }
}

TEST_F(AmpRoots, DefaultNeedsAHomeDirectory) {
    auto found = roots();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, std::vector<fs::path>{root_ / "home/.local/share/amp"});

    fs::remove_all(root_ / "home/.local");
    found = roots();
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->empty());

    ::unsetenv("HOME");
    found = roots();
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().message, "home directory is not set");

    ::setenv("AMP_DATA_DIR", (root_ / "a").c_str(), 1);  // the variable needs no home
    found = roots();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, std::vector<fs::path>{root_ / "a"});
}

TEST_F(AmpRoots, ThreadFilesAreJsonFilesBelowThreads) {
    for (const char* file :
         {"a/threads/T-1.json", "a/threads/old/T-2.json", "a/threads/T-3.jsonl", "a/T-4.json", "a/threads/T-5.JSON"}) {
        fs::create_directories((root_ / file).parent_path());
        std::ofstream(root_ / file) << "{}";
    }
    auto files = thread_files(root_ / "a");
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<fs::path>{root_ / "a/threads/T-1.json", root_ / "a/threads/old/T-2.json"}));
    EXPECT_TRUE(thread_files(root_ / "b").empty());
}

}  // namespace

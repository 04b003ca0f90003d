/*
 * Checks how project roots come from the data-dir variable or the home defaults, and how chat
 * files are found under them, using RootsFixture's temporary root, environment and file writer.
 */
#include "meterly_adapter_codebuff/detail/paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "roots_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace meterly_adapter_codebuff::paths;

class CodebuffRoots : public meterly_test::RootsFixture {
protected:
    CodebuffRoots() : RootsFixture(".config/manicode/projects", "CODEBUFF_DATA_DIR") {}
};

TEST_F(CodebuffRoots, BasesGiveTheirProjectsDirectory) {
    fs::create_directories(root_ / "a/projects");
    fs::create_directories(root_ / "b/projects/projects");
    const std::string a = (root_ / "a").string();
    const std::string b = (root_ / "b").string();
    // Spaces and empty items are dropped and a trailing separator is kept as written; three
    // spellings of a collapse to one root; a base named projects is used as is; an empty value
    // gives no roots rather than defaults; paths that are not existing directories are dropped.
    const struct {
        std::string value;
        std::vector<fs::path> roots;
    } cases[] = {
        {" " + a + " ,, " + b + "/projects/ ", {root_ / "a/projects", root_ / "b/projects/"}},
        {a + "," + a + "/./projects," + a + "//", {root_ / "a/projects"}},
        {b + "/projects/projects", {root_ / "b/projects/projects"}},
        {"", {}},
        {(root_ / "file").string() + "," + (root_ / "missing").string(), {}},
    };
    for (const auto& c : cases) {
        env_.set("CODEBUFF_DATA_DIR", c.value);
        EXPECT_EQ(codebuff_project_roots(), c.roots) << c.value;
    }
    env_.unset("CODEBUFF_DATA_DIR");
    fs::create_directories(root_ / "home/.config/manicode-staging/projects");
    // With the variable unset, defaults under home are used and only bases whose projects
    // directory exists are listed, in default order.
    EXPECT_EQ(codebuff_project_roots(), (std::vector<fs::path>{root_ / "home/.config/manicode/projects",
                                                               root_ / "home/.config/manicode-staging/projects"}));
    env_.unset("HOME");
    const auto no_home = codebuff_project_roots();
    ASSERT_FALSE(no_home.has_value());
    // Without HOME the defaults cannot be formed and the error is returned, yet a set variable
    // needs no home.
    EXPECT_EQ(no_home.error().message, "home directory is not set");
    env_.set("CODEBUFF_DATA_DIR", a);
    EXPECT_EQ(codebuff_project_roots(), std::vector<fs::path>{root_ / "a/projects"});  // no home needed
}

TEST_F(CodebuffRoots, ChatFilesAreFoundAndSorted) {
    // Only files named exactly chat-messages.json count, so other.json and the .jsonl file are
    // skipped; p/... must sort before p.x/....
    for (const char* file : {"home/.config/manicode/projects/p/chats/c2/chat-messages.json",
                             "home/.config/manicode/projects/p/chats/c1/chat-messages.json",
                             "home/.config/manicode/projects/p.x/chats/c/chat-messages.json",
                             "home/.config/manicode/projects/p/chats/c1/other.json",
                             "home/.config/manicode/projects/chat-messages.jsonl"}) {
        dir_.write(file, "[]");
    }
    const fs::path p = root_ / "home/.config/manicode/projects";
    EXPECT_EQ(discover_chat_files(),
              (std::vector<fs::path>{p / "p/chats/c1/chat-messages.json", p / "p/chats/c2/chat-messages.json",
                                     p / "p.x/chats/c/chat-messages.json"}));
}

}  // namespace

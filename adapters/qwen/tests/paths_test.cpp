/*
 * Tests the path side of the source: the exact depth and names is_chat_file accepts,
 * project_from_file's choice of the last matching window, root resolution from QWEN_DATA_DIR and
 * HOME through RootsFixture, and the ordering of discovered files.
 */
#include "meterly_adapter_qwen/paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "meterly_adapter_qwen/detail/paths.hpp"
#include "roots_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace meterly_adapter_qwen::paths;

TEST(QwenPaths, ChatFileIsExactlyProjectChatsName) {
    const fs::path projects = "/h/.qwen/projects";
    const struct {
        const char* file;
        bool accepted;
    } cases[] = {
        {"/h/.qwen/projects/app/chats/s1.jsonl", true},
        {"/h/.qwen/projects//app/chats/./s1.jsonl", true},  // same components
        {"/h/.qwen/projects/app/chats/.jsonl", true},       // six bytes is enough
        {"/h/.qwen/projects/app/s1.jsonl", false},
        {"/h/.qwen/projects/app/chats/sub/s1.jsonl", false},
        {"/h/.qwen/projects/app/chats/s1.json", false},
        {"/h/.qwen/projects/app/Chats/s1.jsonl", false},
        {"/h/.qwen/projects/../chats/s1.jsonl", false},
        {"/h/.qwen/other/app/chats/s1.jsonl", false},
        {"/h/.qwen/projects/app/chats/s\xff.jsonl", true},
    };
    // The same projects directory is used for every case, so only the part below it decides.
    for (const auto& c : cases) EXPECT_EQ(is_chat_file(c.file, projects), c.accepted) << c.file;
}

TEST(QwenPaths, ProjectIsTakenFromTheLastMatchingWindow) {
    const struct {
        const char* file;
        std::optional<std::string> project;
    } cases[] = {
        {"/h/.qwen/projects/web/chats/abc.jsonl", "web"},
        {"/projects/a/chats/x/projects/c/chats/d.jsonl", "c"},
        {"/x/projects/a/chats/f/g", "a"},
        {"projects/a/chats/f", "a"},
        {"projects/a/chats", std::nullopt},
        {"/h/projects/a/b/f.jsonl", std::nullopt},
        {"/h/projects/w\xff/chats/f.jsonl", "w\xEF\xBF\xBD"},
    };
    // The last case shows that an invalid byte in the project name comes back replaced, not
    // dropped.
    for (const auto& c : cases) EXPECT_EQ(project_from_file(c.file), c.project) << c.file;
}

class QwenRoots : public meterly_test::RootsFixture {
protected:
    QwenRoots() : RootsFixture(".qwen", "QWEN_DATA_DIR") {}
};

TEST_F(QwenRoots, VariableReplacesTheDefault) {
    const std::string a = (root_ / "a").string();
    const std::string b = (root_ / "b").string();
    const struct {
        std::string value;
        std::vector<fs::path> roots;
    } cases[] = {
        {" " + a + " , ," + b + " ", {a, b}},
        {a + "," + b + "," + a, {a, b}},
        {a + "," + a + "/", {a, a + "/"}},  // exact text: a trailing separator makes another root
        {"", {}},
        {",", {}},
        {(root_ / "file").string() + "," + (root_ / "missing").string(), {}},
        {"\xff" + a, {root_ / "home/.qwen"}},  // not text: as if unset
    };
    // The cases show spaces trimmed, empty items skipped, repeats dropped, files and missing
    // directories dropped, and a value that is not text treated as unset.
    for (const auto& c : cases) {
        env_.set("QWEN_DATA_DIR", c.value);
        EXPECT_EQ(paths(), c.roots) << c.value;
    }
    env_.unset("QWEN_DATA_DIR");
    EXPECT_EQ(paths(), std::vector<fs::path>{root_ / "home/.qwen"});
    env_.unset("HOME");
    // Without HOME and without the variable, paths() is empty rather than an error.
    EXPECT_EQ(paths(), std::vector<fs::path>{});
}

TEST_F(QwenRoots, DiscoverySortsAllRootsComponentByComponent) {
    for (const char* file : {"b/projects/p/chats/z.jsonl", "a/projects/p.q/chats/a.jsonl", "a/projects/p/chats/y.jsonl",
                             "a/projects/p/chats/deep/x.jsonl", "a/projects/p/x.jsonl", "b/projects/p/chats/n.json"}) {
        dir_.write(file, "{}\n");
    }
    env_.set("QWEN_DATA_DIR", (root_ / "b").string() + "," + (root_ / "a").string());
    const auto files = discover_chat_files();
    ASSERT_TRUE(files.has_value());
    // "p" sorts before "p.q" because components are compared one by one. A plain string comparison
    // would put "p.q/..." first, since '.' sorts before '/'. Root b is listed first, yet a's files
    // lead. deep/x.jsonl, p/x.jsonl and n.json are not chat files.
    EXPECT_EQ(*files,
              (std::vector<fs::path>{root_ / "a/projects/p/chats/y.jsonl", root_ / "a/projects/p.q/chats/a.jsonl",
                                     root_ / "b/projects/p/chats/z.jsonl"}));
}

}  // namespace

/*
 * Tests Claude root and transcript discovery. is_transcript is checked on literal paths against a
 * fixed projects directory. projects_dirs and discover_transcripts run against a temporary tree
 * built by RootsFixture, with the config-dir variable, XDG_CONFIG_HOME and HOME set or unset per
 * case. The cases cover trimming, blank values, single-directory values, relative XDG paths, links
 * naming one directory twice, and a missing home.
 */
#include "meterly_adapter_claude/paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "meterly_adapter_claude/detail/paths.hpp"
#include "roots_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace meterly_adapter_claude::paths;

TEST(ClaudePaths, TranscriptsAreSessionFilesAndSubAgentFiles) {
    // Only path text is compared; none of these files is created.
    const fs::path projects = "/h/.claude/projects";
    const struct {
        const char* file;
        bool accepted;
    } cases[] = {
        {"/h/.claude/projects/-work-app/0a1b.jsonl", true},
        {"/h/.claude/projects/-work-app/agent-3f.jsonl", true},  // an older sub-agent file beside the sessions
        {"/h/.claude/projects//-work-app/./0a1b.jsonl", true},   // the same components
        {"/h/.claude/projects/-work-app/s1/subagents/agent-a1.jsonl", true},
        {"/h/.claude/projects/-work-app/s1/subagents/workflows/run-7/agent-a2.jsonl", true},
        {"/h/.claude/projects/-work-app/s1/subagents/journal.jsonl", false},
        {"/h/.claude/projects/-work-app/s1/subagents/agent-a1.meta.json", false},
        {"/h/.claude/projects/-work-app/s1/tool-results/agent-x.jsonl", false},
        {"/h/.claude/projects/-work-app/s1/agent-a1.jsonl", false},
        {"/h/.claude/projects/-work-app/memory/notes.jsonl", false},
        {"/h/.claude/projects/0a1b.jsonl", false},  // no project
        {"/h/.claude/projects/-work-app/.jsonl", false},
        {"/h/.claude/projects/-work-app/0a1b.json", false},
        {"/h/.claude/projects/../x/0a1b.jsonl", false},
        {"/h/.claude/other/-work-app/0a1b.jsonl", false},
        {"/h/.claude/projects/-w\xff/s\xfe.jsonl", true},
    };
    // The last case shows that names with bytes that are not valid UTF-8 still count as
    // components.
    for (const auto& c : cases) EXPECT_EQ(is_transcript(c.file, projects), c.accepted) << c.file;
}

class ClaudeRoots : public meterly_test::RootsFixture {
protected:
    // XDG_CONFIG_HOME is unset so only tests that set it get that root; "a/projects" makes root
    // "a" a valid config directory.
    ClaudeRoots() : RootsFixture(".claude/projects", "CLAUDE_CONFIG_DIR") {
        env_.unset("XDG_CONFIG_HOME");
        fs::create_directories(root_ / "a/projects");
    }
    fs::path home() const { return root_ / "home"; }
};

TEST_F(ClaudeRoots, ConfigDirReplacesTheHomeRoot) {
    // The cases expect home/.claude/projects as the default root.
    const std::string a = (root_ / "a").string();
    const struct {
        std::string value;
        std::vector<fs::path> dirs;
    } cases[] = {
        {a, {root_ / "a/projects"}},
        {" " + a + " ", {root_ / "a/projects"}},  // trimmed
        {"", {root_ / "home/.claude/projects"}},  // blank: the default
        {" \t", {root_ / "home/.claude/projects"}},
        {a + "," + a, {}},             // one directory, not a list
        {(root_ / "b").string(), {}},  // no projects in it
        {(root_ / "missing").string(), {}},
    };
    // Each case sets the variable afresh. "a,a" names one directory that does not exist, "b" has
    // no projects directory, and "missing" does not exist; each of these gives no root at all.
    for (const auto& c : cases) {
        env_.set("CLAUDE_CONFIG_DIR", c.value);
        EXPECT_EQ(projects_dirs(), c.dirs) << "'" << c.value << "'";
    }
}

TEST_F(ClaudeRoots, ConfigDirectoriesCountWhenTheyHoldProjects) {
    // The XDG root counts only through its claude/projects directory; ~/.config/claude without
    // projects is skipped.
    fs::create_directories(root_ / "xdg/claude/projects");
    fs::create_directories(home() / ".config/claude");  // no projects: not a root
    env_.set("XDG_CONFIG_HOME", (root_ / "xdg").string());
    // The home default comes before the XDG root because candidates are gathered in that order.
    EXPECT_EQ(projects_dirs(), (std::vector<fs::path>{home() / ".claude/projects", root_ / "xdg/claude/projects"}));

    fs::create_directories(home() / ".config/claude/projects");
    // The relative XDG value is ignored, and ~/.config/claude/projects now counts through HOME.
    env_.set("XDG_CONFIG_HOME", "relative/xdg");  // only an absolute path counts
    EXPECT_EQ(projects_dirs(),
              (std::vector<fs::path>{home() / ".claude/projects", home() / ".config/claude/projects"}));

    // One directory named twice, through a link: read once.
    fs::create_directory_symlink(home() / ".config/claude", root_ / "linked");
    // The variable (through the link), XDG and HOME now all name ~/.config/claude; canonical
    // deduplication keeps only the first spelling, the link.
    env_.set("CLAUDE_CONFIG_DIR", (root_ / "linked").string());
    env_.set("XDG_CONFIG_HOME", (home() / ".config").string());
    EXPECT_EQ(projects_dirs(), std::vector<fs::path>{root_ / "linked/projects"});

    env_.unset("CLAUDE_CONFIG_DIR");
    env_.unset("XDG_CONFIG_HOME");
    env_.unset("HOME");
    // With nothing set and no HOME, the result is an empty list rather than an error.
    EXPECT_EQ(projects_dirs(), std::vector<fs::path>{});
}

TEST_F(ClaudeRoots, DiscoverySortsTheTranscriptsOfEveryRoot) {
    for (const char* file :
         {"home/.claude/projects/p/s2.jsonl", "home/.claude/projects/p/s1.jsonl",
          "home/.claude/projects/p/s1/subagents/agent-x.jsonl", "home/.claude/projects/p/s1/subagents/notes.jsonl",
          "home/.claude/projects/p.q/s0.jsonl", "home/.claude/projects/s.jsonl", "xdg/claude/projects/p/s3.jsonl"}) {
        // Content does not matter; discovery only looks at paths.
        dir_.write(file, "{}\n");
    }
    env_.set("XDG_CONFIG_HOME", (root_ / "xdg").string());
    const fs::path projects = home() / ".claude/projects";
    // Expected order is component by component: "s1/subagents/..." before "s1.jsonl" and "p"
    // before "p.q", with the home root before the XDG root.
    EXPECT_EQ(discover_transcripts(),
              (std::vector<fs::path>{projects / "p/s1/subagents/agent-x.jsonl", projects / "p/s1.jsonl",
                                     projects / "p/s2.jsonl", projects / "p.q/s0.jsonl",
                                     root_ / "xdg/claude/projects/p/s3.jsonl"}));
}

}  // namespace

/*
 * Tests where Kimi files are found and how their paths are read. They check which paths below a
 * sessions directory count as wire files and which of those are sub-agent files, and the session
 * and config root taken from a wire file. They also check the data roots from KIMI_DATA_DIR or the
 * home defaults, and the sorted, repeat-free discovery over several roots.
 */
#include "meterly_adapter_kimi/paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "meterly_adapter_kimi/detail/parser.hpp"
#include "meterly_adapter_kimi/detail/paths.hpp"
#include "roots_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace meterly_adapter_kimi::paths;
using meterly_adapter_kimi::parser::config_root;
using meterly_adapter_kimi::parser::extract_session_id;

// Only the component count and the third component decide. Three components make a session file,
// and five make a sub-agent file only when the third is "agents" or "subagents", so a workspace
// named "agents" stays a session file. A doubled slash is accepted, while "..", another file name
// or a path outside sessions is rejected.
TEST(KimiPaths, WireFilesAreSessionOrSubAgentFiles) {
    const fs::path sessions = "/h/.kimi/sessions";
    const struct {
        const char* file;
        bool accepted;
        bool sub_agent;
    } cases[] = {
        {"/h/.kimi/sessions/w/s/wire.jsonl", true, false},
        {"/h/.kimi/sessions/w/s/agents/a/wire.jsonl", true, true},
        {"/h/.kimi/sessions//w/s/agents/a/wire.jsonl", true, true},
        // A workspace directory that happens to be called "agents" is an ordinary session.
        {"/h/.kimi/sessions/agents/s/wire.jsonl", true, false},
        {"/h/.kimi/sessions/agents/s/agents/a/wire.jsonl", true, true},
        {"/h/.kimi/sessions/w/s/subagents/a/wire.jsonl", true, true},
        {"/h/.kimi/sessions/subagents/s/wire.jsonl", true, false},
        // Five components without "agents" or "subagents" third: read, but nothing climbs.
        {"/h/.kimi/sessions/w/s/tools/a/wire.jsonl", true, false},
        {"/h/.kimi/sessions/wire.jsonl", false, false},
        {"/h/.kimi/sessions/s/wire.jsonl", false, false},
        {"/h/.kimi/sessions/w/s/agents/wire.jsonl", false, false},
        {"/h/.kimi/sessions/w/s/x/agents/a/wire.jsonl", false, false},
        {"/h/.kimi/sessions/w/s/other.jsonl", false, false},
        {"/h/.kimi/sessions/w/../wire.jsonl", false, false},
        {"/h/.kimi/other/w/s/wire.jsonl", false, false},
    };
    // sub_agent is checked only for accepted paths, since a rejected one has no value to inspect.
    for (const auto& c : cases) {
        const auto wire = wire_file(c.file, sessions);
        EXPECT_EQ(wire.has_value(), c.accepted) << c.file;
        if (wire) {
            EXPECT_EQ(wire->sub_agent, c.sub_agent) << c.file;
        }
    }
}

// Traced on /r/sessions/w/s1/wire.jsonl: the session is the parent directory "s1" and the root is
// four levels up, "/r"; a sub-agent file climbs two levels more. A five-component file not flagged
// as a sub-agent is read like a session file, giving session "a" and root "/r/sessions/w". A
// session name that is not valid UTF-8 gives "unknown", and a path too short to reach the root
// gives none.
TEST(KimiPaths, SessionAndConfigRootOfAFile) {
    const struct {
        WireFile file;
        std::string session;
        std::optional<std::string_view> root;
    } cases[] = {
        {{"/r/sessions/w/s1/wire.jsonl", false}, "s1", "/r"},
        {{"/r/sessions/w/s1/agents/a/wire.jsonl", true}, "s1", "/r"},
        {{"/r/sessions/w/s1/subagents/a/wire.jsonl", true}, "s1", "/r"},
        // The mended case: stays inside its root and keeps its own session.
        {{"/r/sessions/agents/s2/wire.jsonl", false}, "s2", "/r"},
        {{"/r/sessions/w/s/tools/a/wire.jsonl", false}, "a", "/r/sessions/w"},
        {{"rel/sessions/w/s\xff/wire.jsonl", false}, "unknown", "rel"},
        {{"sessions/w/s/wire.jsonl", false}, "s", std::nullopt},
        {{"wire.jsonl", false}, "unknown", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extract_session_id(c.file), c.session) << c.file.path;
        EXPECT_EQ(config_root(c.file), c.root) << c.file.path;
    }
}

class KimiRoots : public meterly_test::RootsFixture {
protected:
    // Unsetting KIMI_SHARE_DIR keeps the share-directory fallback from adding a root in these
    // tests.
    KimiRoots() : RootsFixture(".kimi", "KIMI_DATA_DIR") { env_.unset("KIMI_SHARE_DIR"); }
};

// Values are split on commas and trimmed; empty items are skipped and repeats dropped, even with a
// trailing slash, in first-seen order. A set but empty value gives no roots rather than the
// defaults, and entries naming a file or a missing path are dropped. Once unset, each home default
// counts only when it exists, and without HOME there are none.
TEST_F(KimiRoots, VariableReplacesBothDefaults) {
    const std::string a = (root_ / "a").string();
    const std::string b = (root_ / "b").string();
    const struct {
        std::string value;
        std::vector<fs::path> roots;
    } cases[] = {
        {" " + a + " , ," + b + " ", {a, b}},
        {a + "," + b + "," + a + "/", {a, b}},
        {"", {}},
        {" , ", {}},
        {(root_ / "file").string() + "," + (root_ / "missing").string(), {}},
    };
    for (const auto& c : cases) {
        env_.set("KIMI_DATA_DIR", c.value);
        EXPECT_EQ(roots(), c.roots) << c.value;
    }
    env_.unset("KIMI_DATA_DIR");
    EXPECT_EQ(roots(), std::vector<fs::path>{root_ / "home/.kimi"});
    fs::create_directories(root_ / "home/.kimi-code");
    EXPECT_EQ(roots(), (std::vector<fs::path>{root_ / "home/.kimi", root_ / "home/.kimi-code"}));
    env_.unset("HOME");
    EXPECT_EQ(roots(), std::vector<fs::path>{});
}

// Root b is listed twice yet yields its file once, and a's files sort before b's even though b is
// listed first. The order goes by path component, with "w" before "w.x" and "agents" before
// "wire.jsonl", whereas a byte comparison of the text would put "w.x/" ahead of "w/". Files in
// another layout or with another name are dropped.
TEST_F(KimiRoots, DiscoveryKeepsTheLayoutsAndSortsAllRoots) {
    for (const char* file :
         {"b/sessions/w/s/wire.jsonl", "a/sessions/w/s/agents/x/wire.jsonl", "a/sessions/w/s/wire.jsonl",
          "a/sessions/w.x/s/wire.jsonl", "a/sessions/w/wire.jsonl", "a/sessions/w/s/notes.jsonl"}) {
        dir_.write(file, "{}\n");
    }
    env_.set("KIMI_DATA_DIR", (root_ / "b").string() + "," + (root_ / "a").string() + "," + (root_ / "b").string());
    std::vector<std::pair<fs::path, bool>> found;
    for (const auto& file : discover_wire_files()) found.emplace_back(file.path, file.sub_agent);
    EXPECT_EQ(found, (std::vector<std::pair<fs::path, bool>>{{root_ / "a/sessions/w/s/agents/x/wire.jsonl", true},
                                                             {root_ / "a/sessions/w/s/wire.jsonl", false},
                                                             {root_ / "a/sessions/w.x/s/wire.jsonl", false},
                                                             {root_ / "b/sessions/w/s/wire.jsonl", false}}));
}

}  // namespace

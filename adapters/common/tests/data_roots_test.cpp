/*
 * Tests how data roots are chosen, either from a variable's value or from default names under the
 * home directory. Rules set whether the value is a list or a single path, what must exist at each
 * root, which entry file it must hold, how duplicate roots are recognised and which form of a path
 * is kept. The fixture builds a temporary tree, points HOME at it and unsets the other home
 * variables.
 */
#include "meterly_adapter_common/data_roots.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace meterly_adapter_common;
using Paths = std::vector<fs::path>;

// A home with ".agent" and ".agent-2", directories "a" and "b" beside it, a
// plain file, and a link to "a".
class DataRoots : public ::testing::Test {
protected:
    DataRoots() {
        // Only ".agent" and ".agent-2" exist under the home, so the default ".missing" in the
        // first test is dropped.
        for (const char* dir : {"home/.agent", "home/.agent-2", "a", "b"}) fs::create_directories(root_ / dir);
        dir_.write("file", "x");
        dir_.write("a/state.db", "x");
        // "link" resolves to "a", so the identity tests can tell a link's text apart from its
        // target.
        fs::create_directory_symlink(root_ / "a", root_ / "link");
        env_.set("HOME", (root_ / "home").string());
        // With these unset, HOME is the only home variable left, which is why unsetting it later
        // means there is no home.
        for (const char* name : {"USERPROFILE", "HOMEDRIVE", "HOMEPATH"}) env_.unset(name);
    }

    meterly_test::TempDir dir_;
    // root_ binds to dir_'s path safely because dir_ is declared first and so is built first.
    const fs::path& root_ = dir_.path();
    meterly_test::ScopedEnv env_;
};

TEST_F(DataRoots, ConfiguredListReplacesTheDefaultsAndKeepsExistingDirectoriesOnce) {
    static constexpr DataRootsRule kRule{.variable = "VELA_TEST_ROOTS", .defaults = {".agent", ".missing", ".agent-2"}};
    const std::string a = (root_ / "a").string();
    const std::string b = (root_ / "b").string();
    const std::string file = (root_ / "file").string();
    struct Case {
        std::optional<std::string> value;
        Paths expected;
    };
    // When the variable is unset, the existing defaults under home are used. An empty value, or
    // one with only separators, gives no roots. In the list case the plain file and the missing
    // directory are dropped, the pieces are trimmed, and b is kept only at its first place.
    const Case cases[] = {
        {std::nullopt, {root_ / "home/.agent", root_ / "home/.agent-2"}},
        {"", {}},
        {" , ", {}},
        {" " + b + " , " + file + ", /no/such/dir ," + a + "," + b, {b, a}},
    };
    for (const auto& c : cases) {
        auto roots = data_roots_from_value(kRule, c.value);
        ASSERT_TRUE(roots.has_value());
        EXPECT_EQ(*roots, c.expected) << c.value.value_or("<unset>");
    }

    // data_roots reads the variable from the environment. Once the variable is unset, it falls
    // back to the two default directories that exist.
    env_.set("VELA_TEST_ROOTS", b);
    EXPECT_EQ(data_roots(kRule).value(), Paths{b});
    env_.unset("VELA_TEST_ROOTS");
    EXPECT_EQ(data_roots(kRule).value().size(), 2u);
}

TEST_F(DataRoots, MissingHomeIsAnErrorOrNoRoots) {
    env_.unset("HOME");
    static constexpr DataRootsRule kFails{.variable = "VELA_TEST_ROOTS", .defaults = {".agent"}};
    // With no_roots, a missing home gives an empty list instead of an error.
    static constexpr DataRootsRule kEmpty{
        .variable = "VELA_TEST_ROOTS", .defaults = {".agent"}, .missing_home = MissingHome::no_roots};
    const auto failed = data_roots_from_value(kFails, std::nullopt);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "home directory is not set");
    EXPECT_EQ(data_roots_from_value(kEmpty, std::nullopt).value(), Paths{});
    // A configured list needs no home directory.
    EXPECT_EQ(data_roots_from_value(kFails, (root_ / "a").string()).value(), Paths{root_ / "a"});
}

TEST_F(DataRoots, IdentitiesAndKeptForms) {
    const fs::path a = root_ / "a";
    const std::string list =
        a.string() + "," + a.string() + "//," + (root_ / "link").string() + "," + (root_ / "b/../a").string();
    // The list names "a" four ways: plainly, with a trailing "//", through the link, and through
    // "b/..".
    const auto roots = [&](PathIdentity identity, KeptPath kept = KeptPath::as_written) {
        const DataRootsRule rule{.variable = "VELA_TEST_ROOTS", .kept = kept, .identity = identity};
        return data_roots_from_value(rule, list).value();
    };
    EXPECT_EQ(roots(PathIdentity::exact_text), (Paths{a, a.string() + "//", root_ / "link", root_ / "b/../a"}));
    // The components identity treats "a//" as "a" but still keeps the link and the ".." spelling
    // apart.
    EXPECT_EQ(roots(PathIdentity::components), (Paths{a, root_ / "link", root_ / "b/../a"}));
    EXPECT_EQ(roots(PathIdentity::canonical), Paths{a});
    // When the canonical form is kept, all four spellings become one path even though the identity
    // is exact_text.
    EXPECT_EQ(roots(PathIdentity::exact_text, KeptPath::canonical), Paths{fs::canonical(a)});
}

TEST_F(DataRoots, EntryFilesAndSingleValues) {
    // A file inside every root; only roots holding it count.
    static constexpr DataRootsRule kDatabases{
        .variable = "VELA_TEST_ROOTS", .entry = "state.db", .existing = Existing::regular_file};
    const std::string list = (root_ / "a").string() + "," + (root_ / "b").string() + "," + (root_ / "a").string();
    // Only "a" holds a regular file named state.db, and the second "a" is a duplicate, so one
    // entry path is left.
    EXPECT_EQ(data_roots_from_value(kDatabases, list).value(), Paths{root_ / "a/state.db"});

    // One path, not split; a blank value does not count.
    static constexpr DataRootsRule kSingle{.variable = "VELA_TEST_ROOTS",
                                           .form = VariableForm::single,
                                           .defaults = {".agent"},
                                           .existing = Existing::anything};
    // The single form trims the value but does not split it at the comma. Existing::anything lets
    // a path through even though it does not exist.
    EXPECT_EQ(data_roots_from_value(kSingle, " /x, y ").value(), Paths{"/x, y"});
    // A blank single value falls back to the defaults.
    EXPECT_EQ(data_roots_from_value(kSingle, "  ").value(), Paths{root_ / "home/.agent"});
}

}  // namespace

/*
 * Checks goose_db_paths against a temporary tree: a home directory holding
 * .local/share/goose/sessions/sessions.db, and a root "a" holding data/sessions/sessions.db.
 * GOOSE_PATH_ROOT, when set and not blank, names exactly one root and replaces every default.
 * Otherwise the home, APPDATA and XDG_DATA_HOME locations are searched in a fixed order, and each
 * database is reported once under its canonical path. A missing home directory is an error only
 * when the defaults are needed.
 */
#include "meterly_adapter_goose/paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "roots_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using meterly_adapter_goose::paths::goose_db_paths;

class GooseRoots : public meterly_test::RootsFixture {
protected:
    // Both variables are cleared so the host environment cannot add databases. The files are
    // written empty because only their existence is tested.
    GooseRoots() : RootsFixture(".local/share/goose/sessions", "GOOSE_PATH_ROOT") {
        env_.unset("APPDATA");
        env_.unset("XDG_DATA_HOME");
        dir_.write("home/.local/share/goose/sessions/sessions.db", "");
        dir_.write("a/data/sessions/sessions.db", "");
    }

    // Records a failure when an error comes back, then returns an empty list so the caller's
    // comparison still runs.
    std::vector<fs::path> found() {
        auto paths = goose_db_paths();
        EXPECT_TRUE(paths.has_value());
        return paths.value_or(std::vector<fs::path>{});
    }

    // Results are compared as canonical paths, and fs::canonical needs the file to exist, which
    // the constructor ensures.
    fs::path home_db() const { return fs::canonical(root_ / "home/.local/share/goose/sessions/sessions.db"); }
};

// The value is trimmed. A comma does not split it into two roots: the whole text names one path,
// which does not exist, so nothing is found. A root without a database also finds nothing rather
// than falling back to the defaults.
TEST_F(GooseRoots, VariableNamesOneRootNotSplit) {
    env_.set("GOOSE_PATH_ROOT", "  " + (root_ / "a").string() + "  ");
    EXPECT_EQ(found(), (std::vector<fs::path>{fs::canonical(root_ / "a/data/sessions/sessions.db")}));
    env_.set("GOOSE_PATH_ROOT", (root_ / "a").string() + "," + (root_ / "b").string());
    EXPECT_TRUE(found().empty());
    env_.set("GOOSE_PATH_ROOT", (root_ / "b").string());
    EXPECT_TRUE(found().empty());
    // Blank: the defaults.
    env_.set("GOOSE_PATH_ROOT", " \t ");
    EXPECT_EQ(found(), (std::vector<fs::path>{home_db()}));
}

// The expected order is the home's .local/share/goose, then its Library/Application
// Support/Block/goose, then APPDATA's Block/goose/data, then XDG_DATA_HOME's goose.
TEST_F(GooseRoots, DefaultsInOrderEachFileOnce) {
    dir_.write("home/Library/Application Support/Block/goose/sessions/sessions.db", "");
    dir_.write("b/Block/goose/data/sessions/sessions.db", "");
    dir_.write("b/goose/sessions/sessions.db", "");
    // The same database through a link: read once, under its canonical path.
    fs::create_directories(root_ / "home/.local/share/Block/goose");
    fs::create_symlink(root_ / "home/.local/share/goose/sessions", root_ / "home/.local/share/Block/goose/sessions");
    // A directory named like the database does not count.
    fs::create_directories(root_ / "home/Library/Application Support/goose/sessions/sessions.db");
    env_.set("APPDATA", (root_ / "b").string());
    env_.set("XDG_DATA_HOME", (root_ / "b").string());
    EXPECT_EQ(found(), (std::vector<fs::path>{
                           home_db(),
                           fs::canonical(root_ / "home/Library/Application Support/Block/goose/sessions/sessions.db"),
                           fs::canonical(root_ / "b/Block/goose/data/sessions/sessions.db"),
                           fs::canonical(root_ / "b/goose/sessions/sessions.db"),
                       }));
    // Empty variables are not used.
    env_.set("APPDATA", "");
    env_.set("XDG_DATA_HOME", "");
    // With both variables empty, only the two databases under home remain.
    EXPECT_EQ(found().size(), 2u);
}

// Without HOME the default search fails with this exact message, even though XDG_DATA_HOME is set.
TEST_F(GooseRoots, NoHomeDirectoryIsAnError) {
    env_.unset("HOME");
    env_.set("XDG_DATA_HOME", (root_ / "b").string());
    const auto paths = goose_db_paths();
    ASSERT_FALSE(paths.has_value());
    EXPECT_EQ(paths.error().message, "home directory is not set");
    // The variable needs no home directory.
    env_.set("GOOSE_PATH_ROOT", (root_ / "a").string());
    EXPECT_EQ(found().size(), 1u);
}

}  // namespace

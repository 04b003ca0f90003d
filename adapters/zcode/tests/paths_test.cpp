#include "meterly_adapter_zcode/paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "roots_fixture.hpp"

namespace {

namespace fs = std::filesystem;

class ZCodeRoots : public meterly_test::RootsFixture {
protected:
    ZCodeRoots() : RootsFixture(".zcode/cli/db", "ZCODE_HOME") {
        dir_.write("home/.zcode/cli/db/db.sqlite", "");
        dir_.write("a/cli/db/db.sqlite", "");
    }
    static std::vector<fs::path> found() { return meterly_adapter_zcode::paths::db_paths(); }
};

TEST_F(ZCodeRoots, ConfiguredAndDefault) {
    const fs::path a = fs::canonical(root_ / "a");
    const fs::path home_db = fs::canonical(root_ / "home/.zcode/cli/db/db.sqlite");

    env_.set("ZCODE_HOME", " " + (root_ / "a").string() + " , " + (root_ / "a/.").string());
    EXPECT_EQ(found(), (std::vector<fs::path>{a / "cli/db/db.sqlite"}));

    // Only commas and blanks: the default.
    env_.set("ZCODE_HOME", " , ,");
    EXPECT_EQ(found(), (std::vector<fs::path>{home_db}));

    // Roots that cannot be used are skipped, and there is no fallback.
    env_.set("ZCODE_HOME",
             (root_ / "missing").string() + "," + (root_ / "file").string() + "," + (root_ / "b").string());
    EXPECT_TRUE(found().empty());

    // A directory where the database should be.
    fs::create_directories(root_ / "b/cli/db/db.sqlite");
    env_.set("ZCODE_HOME", (root_ / "b").string());
    EXPECT_TRUE(found().empty());

    // Without a home directory and without the variable: no root, no error.
    env_.unset("ZCODE_HOME");
    env_.unset("HOME");
    EXPECT_TRUE(found().empty());
}

}  // namespace

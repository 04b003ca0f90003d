#pragma once
// A temporary tree for testing where an adapter finds its data: a home
// directory holding the agent's default location, two other directories "a"
// and "b", a plain file "file", HOME pointing at the home directory and the
// agent's own variable unset. Restored when the test ends.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace meterly_test {

class RootsFixture : public ::testing::Test {
protected:
    RootsFixture(const std::filesystem::path& default_under_home, const char* variable) {
        std::filesystem::create_directories(root_ / "home" / default_under_home);
        std::filesystem::create_directories(root_ / "a");
        std::filesystem::create_directories(root_ / "b");
        dir_.write("file", "x");
        env_.set("HOME", (root_ / "home").string());
        env_.unset(variable);
    }

    TempDir dir_;
    const std::filesystem::path& root_ = dir_.path();
    ScopedEnv env_;
};

}  // namespace meterly_test

#include "meterly_core/home.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

using meterly_core::home::home_dir;

namespace {

constexpr const char* kVariables[] = {"HOME", "USERPROFILE", "HOMEDRIVE", "HOMEPATH"};

// Sets the four variables for one case and puts the process's values back after.
class HomeDir : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kVariables) {
            if (const char* value = std::getenv(name)) saved_[name] = value;
        }
    }
    void TearDown() override {
        for (const char* name : kVariables) {
            const auto it = saved_.find(name);
            if (it == saved_.end()) {
                ::unsetenv(name);
            } else {
                ::setenv(name, it->second.c_str(), 1);
            }
        }
    }
    static void set(const std::map<std::string, std::optional<std::string>>& values) {
        for (const char* name : kVariables) {
            const auto it = values.find(name);
            if (it == values.end() || !it->second) {
                ::unsetenv(name);
            } else {
                ::setenv(name, it->second->c_str(), 1);
            }
        }
    }

private:
    std::map<std::string, std::string> saved_;
};

TEST_F(HomeDir, FirstRuleWithAValueWins) {
    using Env = std::map<std::string, std::optional<std::string>>;
    const struct {
        Env env;
        std::optional<std::string> home;
    } cases[] = {
        {Env{{"HOME", "/home/u"}, {"USERPROFILE", "C:\\Users\\p"}}, "/home/u"},
        {Env{{"HOME", ""}, {"USERPROFILE", "C:\\Users\\p"}}, "C:\\Users\\p"},
        {Env{{"USERPROFILE", "C:\\Users\\p"}, {"HOMEDRIVE", "D:"}, {"HOMEPATH", "\\x"}}, "C:\\Users\\p"},
        {Env{{"HOMEDRIVE", "C:"}, {"HOMEPATH", "\\Users\\x"}}, "C:\\Users\\x"},
        {Env{{"HOME", ""}, {"USERPROFILE", ""}, {"HOMEDRIVE", "C:"}, {"HOMEPATH", "\\Users\\x"}}, "C:\\Users\\x"},
        {Env{{"HOMEDRIVE", "C:"}, {"HOMEPATH", ""}}, std::nullopt},
        {Env{{"HOMEDRIVE", ""}, {"HOMEPATH", "\\Users\\x"}}, std::nullopt},
        {Env{{"HOMEPATH", "\\Users\\x"}}, std::nullopt},
        {Env{}, std::nullopt},
        {Env{{"HOME", "/home/\xFF-not-unicode"}}, "/home/\xFF-not-unicode"},
        {Env{{"HOME", " "}}, " "},
    };
    for (const auto& c : cases) {
        set(c.env);
        const auto home = home_dir();
        if (c.home) {
            ASSERT_TRUE(home) << *c.home;
            EXPECT_EQ(home->native(), *c.home);
        } else {
            EXPECT_FALSE(home) << home->native();
        }
    }
}

}  // namespace

/*
 * Checks that home_dir takes the first source with a non-empty value: HOME, then USERPROFILE, then
 * HOMEDRIVE joined with HOMEPATH, and the last only when both parts are non-empty. Values are
 * returned byte for byte, so a non-UTF-8 byte and a lone space come back unchanged. Each case gets
 * its own ScopedEnv and sets or unsets all four variables.
 */
#include "meterly_core/home.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "scoped_env.hpp"

using meterly_core::home::home_dir;

namespace {

TEST(HomeDir, FirstRuleWithAValueWins) {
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
        meterly_test::ScopedEnv env;
        // All four variables are set or unset in every case, so no value from the real environment
        // or an earlier case takes part.
        for (const char* name : {"HOME", "USERPROFILE", "HOMEDRIVE", "HOMEPATH"}) {
            const auto it = c.env.find(name);
            if (it == c.env.end() || !it->second) {
                env.unset(name);
            } else {
                env.set(name, *it->second);
            }
        }
        const auto home = home_dir();
        if (c.home) {
            ASSERT_TRUE(home) << *c.home;
            // Compared through native(), so the path's bytes are checked as they are, with no
            // conversion.
            EXPECT_EQ(home->native(), *c.home);
        } else {
            EXPECT_FALSE(home) << home->native();
        }
    }
}

}  // namespace

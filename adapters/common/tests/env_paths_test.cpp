/*
 * Tests splitting comma-separated path lists and reading either a list or a single path from
 * environment variables. Each piece is trimmed of white space, Unicode spaces included. Empty
 * pieces are dropped and duplicates are kept. The rules decide whether a blank value, a value with
 * no pieces, or a value that is not UTF-8 counts as unset.
 */
#include "meterly_adapter_common/env_paths.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "scoped_env.hpp"

namespace {

namespace fs = std::filesystem;
using namespace meterly_adapter_common;
using List = std::optional<std::vector<fs::path>>;

TEST(EnvPaths, SplitTrimsAndDropsEmptyPieces) {
    EXPECT_EQ(split_path_list(" /a , ,/b "), (std::vector<fs::path>{"/a", "/b"}));
    EXPECT_EQ(split_path_list(",,"), std::vector<fs::path>{});
    // Duplicate paths are not removed at this step.
    EXPECT_EQ(split_path_list("/a,/a"), (std::vector<fs::path>{"/a", "/a"}));
    // Unicode white space (no-break space, ideographic space) is trimmed too;
    // inner spaces stay.
    EXPECT_EQ(split_path_list("\u00a0/my dir\u3000,\t/b\n"), (std::vector<fs::path>{"/my dir", "/b"}));
}

TEST(EnvPaths, RulesForUnsetBlankAndNonUtf8Values) {
    const PathListRules plain{};
    // Only a value made of white space alone counts as unset, so " , " still gives an empty list.
    const PathListRules blank_unset{NonUtf8Value::unset, EmptyValue::unset_when_blank};
    // A value that is not UTF-8 is kept as one untrimmed path instead of failing, and a value with
    // no pieces counts as unset.
    const PathListRules no_piece_unset{NonUtf8Value::whole_piece, EmptyValue::unset_when_no_piece};
    const std::vector<fs::path> none_at_all;
    struct Case {
        std::optional<std::string_view> value;
        PathListRules rules;
        List expected;
    };
    const Case cases[] = {
        {std::nullopt, plain, std::nullopt},
        {std::nullopt, no_piece_unset, std::nullopt},
        {"", plain, none_at_all},
        {",", plain, none_at_all},
        {"  ", plain, none_at_all},
        {"", blank_unset, std::nullopt},
        {" \t ", blank_unset, std::nullopt},
        {" , ", blank_unset, none_at_all},
        {" , ", no_piece_unset, std::nullopt},
        {" /a , ,/b ", plain, std::vector<fs::path>{"/a", "/b"}},
        {"/x\xff,/y", plain, std::nullopt},
        {" /x\xff,/y", no_piece_unset, std::vector<fs::path>{" /x\xff,/y"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(path_list_from_value(c.value, c.rules), c.expected) << (c.value ? *c.value : "<unset>");
    }
}

TEST(EnvPaths, ReadsTheEnvironment) {
    meterly_test::ScopedEnv env;
    env.set("VELA_TEST_PATH_LIST", " /p ,/q");
    EXPECT_EQ(env_path_list("VELA_TEST_PATH_LIST"), (List{std::vector<fs::path>{"/p", "/q"}}));
    env.set("VELA_TEST_PATH_LIST", "  /one, two ");
    // env_single_path trims the ends but does not split at the comma, and a blank value gives
    // nothing.
    EXPECT_EQ(env_single_path("VELA_TEST_PATH_LIST"), fs::path("/one, two"));
    env.set("VELA_TEST_PATH_LIST", " ");
    EXPECT_EQ(env_single_path("VELA_TEST_PATH_LIST"), std::nullopt);
    env.unset("VELA_TEST_PATH_LIST");
    EXPECT_EQ(env_path_list("VELA_TEST_PATH_LIST"), std::nullopt);
    EXPECT_EQ(env_single_path("VELA_TEST_PATH_LIST"), std::nullopt);
}

}  // namespace

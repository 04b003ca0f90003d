// User model-name aliases: both forms of METERLY_MODEL_ALIASES, the "-fast"
// suffix, and the table being read once per process.

#include "meterly_core/model_aliases.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace meterly_core::model_aliases;

// Read on first use, so set before any test runs.
const bool kAliasesSet = [] {
    setenv("METERLY_MODEL_ALIASES", "  corp-sonnet = claude-sonnet-4 ;\n corp-opus=claude-opus-4-6  ", 1);
    return true;
}();

TEST(ModelAliases, JsonObjectForm) {
    const AliasTable t = parse_model_aliases(R"(  {"corp-sonnet": "claude-sonnet-4", "x": "y", "x": "z"} )");
    EXPECT_EQ(t, (AliasTable{{"corp-sonnet", "claude-sonnet-4"}, {"x", "z"}}));
    EXPECT_EQ(resolved_alias_in(t, "corp-sonnet"), "claude-sonnet-4");
    EXPECT_EQ(resolved_alias_in(t, "corp-sonnet-fast"), "claude-sonnet-4-fast");
}

TEST(ModelAliases, PairForms) {
    struct Case {
        std::string_view value;
        AliasTable expected;
    };
    const Case cases[] = {
        {"a=b; c = d", {{"a", "b"}, {"c", "d"}}},
        {"a=b,c=d\ne=f", {{"a", "b"}, {"c", "d"}, {"e", "f"}}},
        {"{a=b, c=d}", {{"a", "b"}, {"c", "d"}}},  // braces of a non-JSON value are dropped
        {R"({"a": 1, "b": "c"})", {}},             // not all strings: read as pairs, none valid
        {R"({"a"="b"})", {{"\"a\"", "\"b\""}}},
        {"x=, =y, novalue, a=b=c", {{"a", "b=c"}}},  // the first "=" splits
        {"a=1;a=2", {{"a", "2"}}},                   // the last pair wins
        {"", {}},
        {"{", {}},
        {"\u00a0a=b\u2003", {{"a", "b"}}},  // Unicode white space is trimmed
    };
    for (const Case& c : cases) EXPECT_EQ(parse_model_aliases(c.value), c.expected) << c.value;
}

TEST(ModelAliases, LookupIsExactAndNotRepeated) {
    const AliasTable t = {{"a", "b"}, {"b", "c"}, {"empty", ""}, {"", "root"}};
    EXPECT_EQ(resolved_alias_in(t, "a"), "b");  // not applied again
    EXPECT_EQ(resolved_alias_in(t, "A"), std::nullopt);
    EXPECT_EQ(resolved_alias_in(t, "empty"), std::nullopt);
    EXPECT_EQ(resolved_alias_in(t, "empty-fast"), std::nullopt);
    EXPECT_EQ(resolved_alias_in(t, "-fast"), "root-fast");
    EXPECT_EQ(resolved_alias_in(t, "a-fast-fast"), std::nullopt);
    EXPECT_EQ(resolved_alias_in(AliasTable{}, "a"), std::nullopt);
}

TEST(ModelAliases, ProcessTableComesFromTheEnvironmentOnce) {
    EXPECT_EQ(resolve_model_name("corp-sonnet"), "claude-sonnet-4");
    EXPECT_EQ(resolve_model_name("corp-opus-fast"), "claude-opus-4-6-fast");
    EXPECT_EQ(resolve_model_name("unknown"), "unknown");
    EXPECT_EQ(resolved_alias("unknown"), std::nullopt);
    setenv("METERLY_MODEL_ALIASES", "corp-sonnet=changed", 1);
    EXPECT_EQ(resolve_model_name("corp-sonnet"), "claude-sonnet-4");
}

}  // namespace

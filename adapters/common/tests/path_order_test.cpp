/*
 * Checks the path text helpers: splitting a path into root, ".", ".." and named components,
 * finding the components below a directory, ordering paths component by component, stable sorting,
 * removing repeats under three identities, and building physical ids. describe turns a component
 * list into one "|"-joined string so each expectation reads as plain text. The broadest tests list
 * every short text over a tiny alphabet. They check compare_paths against the reference order that
 * path_components gives through <=>. They check the parent, name and relative-path helpers against
 * std::filesystem::path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "meterly_adapter_common/path_components.hpp"
#include "meterly_adapter_common/path_dedup.hpp"
#include "meterly_adapter_common/path_order.hpp"
#include "meterly_adapter_common/physical_id.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace meterly_adapter_common;
using Kind = PathComponent::Kind;

// Writes each name as it is and writes root, current and parent as bracketed markers, all joined
// by "|". For example, "a/../b" gives "a|<parent>|b", and an empty path has no components, so it
// gives "".
std::string describe(std::string_view path) {
    std::string out;
    for (const auto& c : path_components(path)) {
        if (!out.empty()) out += '|';
        switch (c.kind) {
            case Kind::root:
                out += "<root>";
                break;
            case Kind::current:
                out += "<cur>";
                break;
            case Kind::parent:
                out += "<parent>";
                break;
            case Kind::normal:
                out += c.name;
                break;
        }
    }
    return out;
}

TEST(PathComponents, SeparatorsAndDotsCollapse) {
    // Repeated and trailing separators and any "." after the first component vanish, while a
    // leading "." stays as <cur>. Texts such as ".a", "b." and "..." are ordinary names.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},           {"/", "<root>"},          {"//a///b/", "<root>|a|b"}, {"/./a/.", "<root>|a"},
        {".", "<cur>"},     {"./a/./b", "<cur>|a|b"}, {"././a", "<cur>|a"},       {"a/../b", "a|<parent>|b"},
        {"..", "<parent>"}, {".a/b.", ".a|b."},       {"a/...", "a|..."},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(describe(path), expected) << path;
}

TEST(PathComponents, ComponentsBelowADirectory) {
    const struct {
        const char* path;
        const char* dir;
        std::optional<std::string> below;  // the names that follow, "|"-separated
    } cases[] = {
        {"/h/p/a/b.jsonl", "/h/p", "a|b.jsonl"},
        {"/h//p/./a/", "/h/p/", "a"},
        {"/h/p", "/h/p", ""},
        {"/h/pp/a", "/h/p", std::nullopt},  // a component, not a text prefix
        {"/h/a", "/h/p", std::nullopt},
        {"/h", "/h/p", std::nullopt},
        {"h/p/a", "/h/p", std::nullopt},  // relative against absolute
        {"h/p/a", "h/p", "a"},
    };
    // components_below gives nullopt unless dir is a whole-component head of path. Otherwise it
    // gives a cursor whose next() yields each remaining component until it is empty.
    for (const auto& c : cases) {
        auto rest = components_below(c.path, c.dir);
        std::optional<std::string> below;
        if (rest) {
            // Emplacing before the loop lets a match with nothing below, such as "/h/p" under
            // "/h/p", read as "" rather than as nullopt.
            below.emplace();
            while (auto part = rest->next()) below->append(below->empty() ? "" : "|").append(part->name);
        }
        EXPECT_EQ(below, c.below) << c.path << " below " << c.dir;
    }
}

// Every text of up to six characters from "a", "." and "/" gives what
// std::filesystem::path gives.
TEST(PathText, ParentAndNameAgreeWithFilesystemPath) {
    // Grows breadth-first: from walks over the earlier texts and appends each of the three
    // characters. The loop stops at the first six-character text, so all 1 + 3 + ... + 729 = 1093
    // texts of length 0 to 6 are produced.
    std::vector<std::string> texts{""};
    for (std::size_t from = 0; texts[from].size() < 6; ++from) {
        for (const char c : {'a', '.', '/'}) texts.push_back(texts[from] + c);
    }
    for (const std::string& text : texts) {
        const std::filesystem::path path(text);
        EXPECT_EQ(has_relative_path_text(text), path.has_relative_path()) << text;
        EXPECT_EQ(parent_path_text(text), path.parent_path().native()) << text;
        EXPECT_EQ(filename_text(text), path.filename().native()) << text;
    }
}

TEST(PathOrder, ComparesComponentByComponent) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // The expected order is -1, 0 or 1. "s10" sorts before "s9" because components compare as
    // bytes, not as numbers ('1' < '9').
    const Case cases[] = {
        {"a/b", "a.b", -1},    // "a" is a proper prefix of "a.b"; bytewise '/' > '.'
        {"a//b/", "a/b", 0},   // doubled and trailing separators do not count
        {"a/./b", "a/b", 0},   // nor does an inner "."
        {"./a", "a", -1},      // a leading "." does
        {"/z", "a", -1},       // a root sorts before a name
        {"../a", "./a", 1},    // "." before ".."
        {"..", "a", -1},       // ".." before a name
        {"a", "a/b", -1},      // a prefix sorts first
        {"a/\xff", "a/z", 1},  // bytes compare unsigned
        {"p/chats/s10", "p/chats/s9", -1},
    };
    for (const auto& c : cases) {
        const auto order = compare_paths(std::string_view(c.a), std::string_view(c.b));
        // Folds whatever compare_paths returns into -1/0/1. Checking the swapped pair as well
        // confirms that the order is antisymmetric.
        EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.order) << c.a << " vs " << c.b;
        const auto reverse = compare_paths(std::string_view(c.b), std::string_view(c.a));
        EXPECT_EQ(reverse < 0 ? -1 : reverse > 0 ? 1 : 0, -c.order) << c.b << " vs " << c.a;
    }
}

TEST(PathOrder, PathsWithACommonHeadCompareAsTheirWholeComponentLists) {
    // Pairs from this list share heads that end at every kind of separator run,
    // root and leading "." included; each pair must order as its component lists.
    const char* const paths[] = {
        "/h/p/x",
        "/h/p/y",
        "//h/p/x",
        "/h//p/x",
        "/h/./p/x",
        "/h/p/",
        "/h/p",
        "/h/p/.",
        "/h/p/.x",
        "/h/p/..",
        "/h/p/../x",
        "./h/p",
        "./",
        ".",
        "./h",
        "h/p",
        "h//p",
        "h/p.x",
        "h/p/x",
        "..",
        "../h",
        // Heads longer than the eight bytes compared at once.
        "/home/user/.agent/projects/a/x",
        "/home/user/.agent/projects/a//x",
        "/home/user/.agent/projects/ab",
        "/home/user/.agent/projects/a/./x",
        "/home/user/.agent/projects/a.b",
    };
    // All 26 × 26 ordered pairs are checked, self-pairs included, so equal-but-differently-written
    // paths must compare as equivalent.
    for (const std::string_view a : paths) {
        for (const std::string_view b : paths) {
            const auto expected = path_components(a) <=> path_components(b);
            EXPECT_EQ(compare_paths(a, b), expected) << a << " vs " << b;
        }
    }
}

// compare_paths decides most pairs from their bytes: every pair of texts of up
// to five characters from "a", "\xff", "." and "/" ("." sorts below "/" and
// "\xff" above it) orders as its component lists.
TEST(PathOrder, EveryPairOfShortTextsOrdersAsItsComponentLists) {
    // Built the same way with four characters up to length 5: (4^6 − 1) / 3 = 1365 texts, which
    // gives about 1.86 million ordered pairs.
    std::vector<std::string> texts{""};
    for (std::size_t from = 0; texts[from].size() < 5; ++from) {
        for (const char c : {'a', '\xff', '.', '/'}) texts.push_back(texts[from] + c);
    }
    std::vector<std::vector<PathComponent>> components;
    // The component lists are computed once per text, so the reference side is not rebuilt for
    // every pair.
    for (const std::string& text : texts) components.push_back(path_components(text));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        for (std::size_t j = 0; j < texts.size(); ++j) {
            // Only mismatches are reported, naming the pair, so one wrong case does not flood the
            // log with passing comparisons.
            if (compare_paths(std::string_view(texts[i]), std::string_view(texts[j])) !=
                (components[i] <=> components[j])) {
                ADD_FAILURE() << "\"" << texts[i] << "\" vs \"" << texts[j] << "\"";
            }
        }
    }
}

TEST(PathOrder, SortIsStableAndAdjacentRepeatsGo) {
    std::vector<fs::path> paths{"b", "a.b", "a//b", "a/b", "/x", "a/b/"};
    // "a//b", "a/b" and "a/b/" are equal by components and keep their input order, which shows the
    // sort is stable. "/x" comes first because a root sorts before a name.
    sort_paths(paths);
    EXPECT_EQ(paths, (std::vector<fs::path>{"/x", "a//b", "a/b", "a/b/", "a.b", "b"}));
    // Of each run of equal paths, only the first as written is kept ("a//b").
    remove_adjacent_duplicate_paths(paths);
    EXPECT_EQ(paths, (std::vector<fs::path>{"/x", "a//b", "a.b", "b"}));
}

TEST(PathOrder, SortByPathMovesEachItemWithItsPath) {
    struct Item {
        fs::path path;
        int tag;
    };
    std::vector<Item> items{{"b", 0}, {"a/b", 1}, {"a.b", 2}, {"a//b", 3}, {"/x", 4}};
    // The projection picks the key, and whole items move. Equal keys "a/b" (tag 1) and "a//b" (tag
    // 3) stay in their input order.
    sort_by_path(items, [](const Item& item) -> const fs::path& { return item.path; });
    std::vector<std::pair<std::string, int>> sorted;
    for (const Item& item : items) sorted.emplace_back(item.path.native(), item.tag);
    EXPECT_EQ(sorted,
              (std::vector<std::pair<std::string, int>>{{"/x", 4}, {"a/b", 1}, {"a//b", 3}, {"a.b", 2}, {"b", 0}}));
}

TEST(PathDedup, EachIdentityKeepsFirstOccurrenceAsWritten) {
    const std::vector<fs::path> input{"/a", "/a/", "/b", "/a", "/./a", "b", "./b", "/b//"};
    auto exact = input;
    // exact_text drops only byte-identical repeats, so only the second "/a" goes.
    remove_repeated_paths(exact, PathIdentity::exact_text);
    EXPECT_EQ(exact, (std::vector<fs::path>{"/a", "/a/", "/b", "/./a", "b", "./b", "/b//"}));
    auto components = input;
    // components treats "/a/", "/./a" and "/b//" as repeats of earlier entries. "./b" stays apart
    // from "b" because a leading "." counts as a component.
    remove_repeated_paths(components, PathIdentity::components);
    EXPECT_EQ(components, (std::vector<fs::path>{"/a", "/b", "b", "./b"}));
}

TEST(PathDedup, CanonicalIdentityResolvesLinksAndKeepsUnresolvableAsWritten) {
    const meterly_test::TempDir dir;
    const fs::path& root = dir.path();
    fs::create_directories(root / "real");
    fs::create_directory_symlink(root / "real", root / "link");
    std::vector<fs::path> paths{root / "link",    root / "real",    root / "real" / ".." / "real",
                                root / "missing", root / "missing", root / "missing/"};
    // The link, "real" and "real/../real" all resolve to one directory, so only the first ("link")
    // survives. A missing path cannot be resolved and is compared as written, so the second
    // "missing" goes but "missing/" stays.
    remove_repeated_paths(paths, PathIdentity::canonical);
    EXPECT_EQ(paths, (std::vector<fs::path>{root / "link", root / "missing", root / "missing/"}));
}

TEST(PhysicalId, PathAndLineWithInvalidBytesReplaced) {
    EXPECT_EQ(physical_id(fs::path("/h/.qwen/projects/app/chats/s1.jsonl"), 4),
              "physical:/h/.qwen/projects/app/chats/s1.jsonl:4");
    // The text is "physical:", then the path, then ":" and the line. The invalid byte 0xFF becomes
    // the three UTF-8 bytes of U+FFFD.
    EXPECT_EQ(physical_id(fs::path("rel/a\xff.jsonl"), 0), "physical:rel/a\xEF\xBF\xBD.jsonl:0");
    // The largest 64-bit line number is printed in full, with no sign or wrap.
    EXPECT_EQ(physical_id_from_display("p", 18446744073709551615ull), "physical:p:18446744073709551615");
}

}  // namespace

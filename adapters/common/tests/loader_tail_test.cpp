/*
 * Tests for the loader tail helpers. flatten_results joins per-file results in file order,
 * dropping failed results and empty optionals. keep_first_by_key removes later items that share a
 * key, leaves keyless items where they are, and can take a predicate that lets a later item
 * replace the kept one in its place. first_entry_of_each_id applies both over a list of files
 * fetched through a loader.
 */
#include "meterly_adapter_common/loader_tail.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace meterly_adapter_common;
using meterly_core::types::LoadedEntry;

// An absent id becomes the empty string, which the key functions below treat as having no key.
LoadedEntry entry(std::optional<std::string> id, std::int64_t time) {
    LoadedEntry e;
    e.id = std::move(id).value_or("");
    e.timestamp_ms = time;
    return e;
}

// Empty ids are shown as "-" so keyless entries stay visible when lists are compared.
std::vector<std::string> ids(const std::vector<LoadedEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.id.empty() ? "-" : e.id);
    return out;
}

TEST(LoaderTail, FlattensInFileOrderWithoutFailedFiles) {
    std::vector<meterly_core::Result<std::vector<LoadedEntry>>> results;
    results.push_back(std::vector<LoadedEntry>{entry("a", 3), entry("b", 1)});
    // A failed result adds nothing, and neither does the empty vector after it, so "c" follows
    // "b".
    results.push_back(meterly_core::fail("unreadable"));
    results.push_back(std::vector<LoadedEntry>{});
    results.push_back(std::vector<LoadedEntry>{entry("c", 2)});
    const auto flat = flatten_results(std::move(results));
    EXPECT_EQ(ids(flat), (std::vector<std::string>{"a", "b", "c"}));

    // Plain nested vectors flatten the same way as Result-wrapped ones.
    std::vector<std::vector<int>> plain{{1, 2}, {}, {3}};
    EXPECT_EQ(flatten_results(std::move(plain)), (std::vector<int>{1, 2, 3}));
}

TEST(LoaderTail, FlattensFilesOfAtMostOneItem) {
    std::vector<meterly_core::Result<std::optional<std::string>>> results;
    results.push_back(std::optional<std::string>("a"));
    results.push_back(std::optional<std::string>());
    results.push_back(meterly_core::fail("unreadable"));
    results.push_back(std::optional<std::string>("b"));
    const auto flat = flatten_results(std::move(results));
    EXPECT_EQ(flat, (std::vector<std::string>{"a", "b"}));
}

TEST(LoaderTail, FirstOfEachKeyWinsAndItemsWithoutKeyStay) {
    std::vector<LoadedEntry> entries{entry("a", 1),          entry(std::nullopt, 2), entry("b", 3), entry("a", 4),
                                     entry(std::nullopt, 5), entry("b", 6),          entry("c", 7)};
    // Returning nullopt for an empty id keeps that entry however many keyless entries there are.
    keep_first_by_key(entries, [](const LoadedEntry& e) -> std::optional<std::string_view> {
        if (e.id.empty()) return std::nullopt;
        return e.id;
    });
    // Traced: a(1), -(2), b(3), a(4) dropped, -(5), b(6) dropped, c(7), which gives times 1, 2, 3,
    // 5, 7.
    EXPECT_EQ(ids(entries), (std::vector<std::string>{"a", "-", "b", "-", "c"}));
    std::vector<std::int64_t> times;
    for (const auto& e : entries) times.push_back(e.timestamp_ms);
    EXPECT_EQ(times, (std::vector<std::int64_t>{1, 2, 3, 5, 7}));

    std::vector<std::string> words{"x", "y", "x", "x", "z", "y"};
    keep_first_by_key(words, [](const std::string& w) { return std::string_view(w); });
    EXPECT_EQ(words, (std::vector<std::string>{"x", "y", "z"}));
}

TEST(LoaderTail, FirstEntryOfEachIdAcrossFiles) {
    std::vector<meterly_core::Result<std::vector<LoadedEntry>>> results;
    results.push_back(std::vector<LoadedEntry>{entry("a", 1), entry("b", 2)});
    results.push_back(meterly_core::fail("unreadable"));
    results.push_back(std::vector<LoadedEntry>{entry("b", 3), entry("c", 4), entry("a", 5)});
    const std::vector<std::size_t> files{0, 1, 2};
    // The loader moves each result out. File 1 fails and is skipped, and b keeps timestamp 2 from
    // file 0 over 3 from file 2.
    const auto entries =
        first_entry_of_each_id(files, [&](std::size_t file) { return std::move(results[file]); }).entries();
    EXPECT_EQ(ids(entries), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(entries[1].timestamp_ms, 2);
}

// The latest item of a key (ties: the later one) takes the place of its first.
TEST(LoaderTail, APreferredLaterItemTakesTheFirstsPlace) {
    std::vector<LoadedEntry> entries{entry("a", 5), entry("b", 1),          entry("a", 3), entry("c", 2),
                                     entry("a", 5), entry(std::nullopt, 0), entry("b", 4), entry("a", 4)};
    // model holds each item's original index so the test can see which item survived.
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].model = std::to_string(i);  // the item's place
    keep_first_by_key(
        entries,
        [](const LoadedEntry& e) -> std::optional<std::string_view> {
            if (e.id.empty()) return std::nullopt;
            return e.id;
        },
        [](const LoadedEntry& kept, const LoadedEntry& later) { return later.timestamp_ms >= kept.timestamp_ms; });
    std::vector<std::string> kept;
    for (const auto& e : entries) kept.push_back((e.id.empty() ? "-" : e.id) + "@" + *e.model);
    // Traced for "a": index 0 (5) is kept, index 2 (3) loses, index 4 (5) ties and replaces it,
    // index 7 (4) loses, so a@4 sits in a's first place. For "b", b@6 (4) replaces b@1 (1).
    EXPECT_EQ(kept, (std::vector<std::string>{"a@4", "b@6", "c@3", "-@5"}));
}

}  // namespace

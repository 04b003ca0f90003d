#include "meterly_core/key_index.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using meterly_core::KeyIndex;

// Items found again by key and full comparison, against a plain map, with keys
// that collide on purpose (few distinct keys for many texts) and tables that
// grow from empty.
TEST(KeyIndex, FindsTheFirstItemOfEachTextDespiteCollidingKeys) {
    std::mt19937_64 rng(17);
    for (const std::uint64_t distinct_keys : {std::uint64_t{1}, std::uint64_t{7}, std::uint64_t{1} << 40}) {
        std::vector<std::string> texts;
        KeyIndex index;
        std::unordered_map<std::string, std::uint32_t> first;
        for (std::uint32_t i = 0; i < 3000; ++i) {
            texts.push_back("t" + std::to_string(rng() % 800));
            const std::string& text = texts.back();
            const std::uint64_t key = std::hash<std::string>{}(text) % distinct_keys;
            const auto found = index.find_or_insert(key, i, [&](std::uint32_t item) { return texts[item] == text; });
            const auto expected = first.find(text);
            if (expected == first.end()) {
                ASSERT_FALSE(found) << text;
                first.emplace(text, i);
            } else {
                ASSERT_EQ(found, expected->second) << text;
            }
        }
        EXPECT_EQ(index.size(), first.size());
    }
}

TEST(KeyIndex, EmptyIndexFindsNothing) {
    const KeyIndex index;
    EXPECT_FALSE(index.find(42, [](std::uint32_t) { return true; }));
}

}  // namespace

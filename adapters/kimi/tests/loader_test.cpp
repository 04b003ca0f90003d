/*
 * Checks which status updates the Kimi loader keeps from two wire files found through
 * KIMI_DATA_DIR, and in what order. Files come in path order and lines in file order, and a
 * message id counted in one file is not counted again from another.
 */
#include "meterly_adapter_kimi/loader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace {

using meterly_adapter_kimi::loader::load_entries;

// A status update at <second> past 2025-01-02T03:04:00Z, with an optional message id.
std::string status(int second, int input, const std::string& message_id = "") {
    // The message_id member ends in a comma so it can stand before token_usage inside the payload.
    const std::string id = message_id.empty() ? "" : R"("message_id":")" + message_id + R"(",)";
    return R"({"timestamp":)" + std::to_string(1735787040 + second) +
           R"(,"message":{"type":"StatusUpdate","payload":{)" + id + R"("token_usage":{"input_other":)" +
           std::to_string(input) + "}}}}\n";
}

// The input counts of what the loader keeps, in its order.
std::vector<std::uint64_t> inputs(const meterly_test::TempDir& dir) {
    meterly_test::ScopedEnv env;
    env.set("KIMI_DATA_DIR", dir.path().string());
    // An empty pricing map is enough, since only input counts are compared.
    const auto loaded = load_entries(meterly_core::pricing::PricingMap{});
    // A failed load records a test failure and yields no inputs, so the case's own comparison
    // fails as well.
    const auto entries = loaded ? std::optional(loaded->entries()) : std::nullopt;
    EXPECT_TRUE(entries.has_value());
    std::vector<std::uint64_t> out;
    for (const auto& entry : entries.value_or(std::vector<meterly_core::types::LoadedEntry>{})) {
        out.push_back(entry.usage.input_tokens);
    }
    return out;
}

TEST(KimiLoader, KeepsFileAndLineOrderAndCountsEachCallOnce) {
    struct Case {
        const char* name;
        std::string first;   // sessions/w/a/wire.jsonl
        std::string second;  // sessions/w/b/wire.jsonl
        std::vector<std::uint64_t> inputs;
    };
    // In the fourth case, file b's "m" and "n" are dropped even though "n" carries other counts
    // than in file a, so across files the id alone decides. Within one file, the second case
    // collapses an identical repeat while the third keeps a differing one.
    const Case cases[] = {
        {"files in path order, lines in file order (not by time)",
         status(5, 1) + status(1, 2),
         status(3, 3),
         {1, 2, 3}},
        {"the same message twice in one file: once", status(1, 1, "m") + status(1, 1, "m"), "", {1}},
        {"one message id with other counts in its own file: both", status(1, 1, "m") + status(2, 2, "m"), "", {1, 2}},
        {"a message id counted from another file: dropped",
         status(1, 1, "m") + status(2, 2, "n"),
         status(1, 1, "m") + status(3, 3, "n") + status(4, 4, "o"),
         {1, 2, 4}},
        // Without a message id the id is the line's place, so copies in other files stay.
        {"lines without message id in two files: both", status(1, 1), status(1, 1), {1, 1}},
    };
    for (const Case& c : cases) {
        meterly_test::TempDir dir;
        dir.write("sessions/w/a/wire.jsonl", c.first);
        // An empty second text means no second file is written, so single-file cases read only
        // sessions/w/a.
        if (!c.second.empty()) dir.write("sessions/w/b/wire.jsonl", c.second);
        EXPECT_EQ(inputs(dir), c.inputs) << c.name;
    }
}

}  // namespace

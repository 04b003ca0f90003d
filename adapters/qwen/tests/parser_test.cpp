/*
 * Tests the chat-file reader on files written into a temporary directory. The fixture writes lines
 * to projects/web/chats/abc.jsonl, sets the file time to kMtime for the time fallback, reads it
 * with read_chat_file and an empty catalog, and keys the entries by the line index at the end of
 * their ids. The tests check which lines become entries and their counts, times, sessions and
 * models. The last one goes through QWEN_DATA_DIR, the loader and the embedded catalog.
 */
#include "meterly_adapter_qwen/parser.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "meterly_adapter_qwen/detail/parser.hpp"
#include "meterly_adapter_qwen/loader.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace meterly_adapter_qwen::parser;
using meterly_core::types::CostOrigin;

// Lines whose time cannot be used are expected to carry kMtime * 1000 milliseconds.
constexpr long long kMtime = 1735689600;  // 2025-01-01T00:00:00Z

class QwenChatFile : public ::testing::Test {
protected:
    // Writes the lines (each followed by "\n") and sets the file's time.
    void write(const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& line : lines) text += line + '\n';
        dir_.write(file_.lexically_relative(root_), text);
        // Sets both access and modification time to kMtime seconds with 0 nanoseconds.
        struct timespec times[2] = {{kMtime, 0}, {kMtime, 0}};
        ::utimensat(AT_FDCWD, file_.c_str(), times, 0);
    }

    // The entries of the file keyed by their line number.
    std::map<std::size_t, LoadedEntry> read() {
        // An empty catalog is enough here because these tests check counts, times and sessions,
        // not cost.
        static const PricingMap catalog;
        auto entries = read_chat_file(file_, catalog);
        EXPECT_TRUE(entries.has_value());
        std::map<std::size_t, LoadedEntry> by_line;
        // Ids are expected as "physical:<path>:<index>". The text after the prefix is parsed as
        // the line number.
        const std::string prefix = "physical:" + file_.string() + ":";
        for (auto& entry : *entries) {
            const std::string& id = entry.id;
            EXPECT_TRUE(id.starts_with(prefix)) << id;
            by_line.emplace(std::stoul(id.substr(prefix.size())), std::move(entry));
        }
        return by_line;
    }

    meterly_test::TempDir dir_;
    const fs::path& root_ = dir_.path();
    // The path makes the project "web" and the stem "abc", so the file session is "web-abc".
    const fs::path file_ = root_ / "projects/web/chats/abc.jsonl";
};

// An empty `extra` omits the comma, leaving a line with only type and usage.
std::string assistant(const std::string& usage, const std::string& extra = R"("sessionId":"s1")") {
    return R"({"type":"assistant","usageMetadata":)" + usage + (extra.empty() ? "" : "," + extra) + "}";
}

TEST_F(QwenChatFile, CountsAreAdjustedToTheTotal) {
    write({
        assistant(R"({"promptTokenCount":100,"candidatesTokenCount":0,"thoughtsTokenCount":5,)"
                  R"("cachedContentTokenCount":10,"totalTokenCount":150})"),
        assistant(R"({"promptTokenCount":100,"candidatesTokenCount":20,"thoughtsTokenCount":5,)"
                  R"("cachedContentTokenCount":10,"totalTokenCount":150})"),
        assistant(R"({"promptTokenCount":100,"candidatesTokenCount":20,"totalTokenCount":50})"),
        assistant(R"({"promptTokenCount":0,"totalTokenCount":0})"),
        assistant(R"({"totalTokenCount":50})"),
        assistant(R"({"promptTokenCount":12.0,"candidatesTokenCount":-3,"thoughtsTokenCount":"12",)"
                  R"("cachedContentTokenCount":null,"totalTokenCount":7})"),
        assistant(R"({"promptTokenCount":18446744073709551615,"candidatesTokenCount":1,"totalTokenCount":3})"),
    });
    const auto entries = read();
    struct Expected {
        std::uint64_t input, output, cache_read, reasoning;
    };
    const std::map<std::size_t, Expected> expected{
        {0, {100, 35, 10, 5}}, {1, {100, 20, 10, 20}}, {2, {100, 20, 0, 0}},
        {4, {0, 50, 0, 0}},    {5, {0, 7, 0, 0}},      {6, {18446744073709551615ull, 1, 0, 0}},
    };
    ASSERT_EQ(entries.size(), expected.size());
    for (const auto& [line, e] : expected) {
        ASSERT_TRUE(entries.contains(line)) << line;
        const auto& usage = entries.at(line).usage;
        EXPECT_EQ(usage.input_tokens, e.input) << line;
        EXPECT_EQ(usage.output_tokens, e.output) << line;
        EXPECT_EQ(usage.cache_read_input_tokens, e.cache_read) << line;
        EXPECT_EQ(usage.cache_creation_input_tokens, 0u) << line;
        EXPECT_EQ(entries.at(line).reasoning_tokens, e.reasoning) << line;
    }
}

TEST_F(QwenChatFile, LineShapesThatAreSkipped) {
    const std::string usage = R"({"promptTokenCount":1})";
    write({
        assistant(usage),                                                                       // 0 read
        R"({"type":" assistant ","usageMetadata":{"promptTokenCount":1}})",                     // 1 read (trimmed)
        R"({"type":"Assistant","usageMetadata":{"promptTokenCount":1}})",                       // 2 other role
        R"({"type":"user","usageMetadata":{"promptTokenCount":1}})",                            // 3 other role
        R"({"type":"assistant","usage\u004detadata":{"promptTokenCount":1}})",                  // 4 key not literal
        R"({"type":"assistant","usageMetadata":{"promptTokenCount":1,"promptTokenCount":2}})",  // 5 repeated count
        R"({"type":"assistant","type":"assistant","usageMetadata":{"promptTokenCount":1}})",    // 6 repeated key
        R"({"type":"assistant","usageMetadata":"1"})",                                          // 7 wrong shape
        R"({"type":"assistant","usageMetadata":[1]})",                                          // 8 wrong shape
        R"({"type":"assistant","usageMetadata":null})",                                         // 9 no usage
        "",  // 10 empty, still counted
        R"({"type":"assistant","usageMetadata":{"promptTokenCount":1}})"
        "\r",                                                            // 11 read (CR is white space)
        R"({"type":"assistant","usageMetadata":{"promptTokenCount":1)",  // 12 truncated
        assistant(usage) + " {}",                                        // 13 two documents
        R"(["usageMetadata"])",                                          // 14 not an object
        R"({"type":"assistant","usageMetadata":{"promptTokenCount":1},"other":1,"other":2})",  // 15 read: unknown keys
                                                                                               // may repeat
        R"({"type":"assistant","usageMetadata":{"promptTokenCount":1},"model":7})",            // 16 read, model absent
        assistant(usage),  // 17 same text, another line
    });
    const auto entries = read();
    std::vector<std::size_t> lines;
    for (const auto& [line, entry] : entries) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::size_t>{0, 1, 11, 15, 16, 17}));
    EXPECT_EQ(entries.at(16).model, "unknown");
    EXPECT_EQ(entries.at(16).model, "unknown");
}

TEST_F(QwenChatFile, TimesSessionsAndModels) {
    write({
        assistant(R"({"promptTokenCount":1})",
                  R"("sessionId":" s1 ","timestamp":" 2025-01-02T03:04:05+01:30 ","model":"m")"),
        assistant(R"({"promptTokenCount":1})", R"("sessionId":"s1","timestamp":"2025-01-02 03:04:05")"),
        assistant(R"({"promptTokenCount":1})", R"("timestamp":7)"),
        assistant(R"({"promptTokenCount":1})", R"("sessionId":"s2","timestamp":"2025-01-02T03:04:05.678Z")"),
        assistant(R"({"promptTokenCount":1})", R"("sessionId":"s1")"),
    });
    const auto entries = read();
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries.at(0).timestamp_ms, 1735781645000);
    EXPECT_EQ(entries.at(0).model, "m");
    EXPECT_EQ(entries.at(1).timestamp_ms, kMtime * 1000);
    EXPECT_EQ(entries.at(3).timestamp_ms, 1735787045678);

    EXPECT_EQ(entries.at(0).session.view(), "s1");
    EXPECT_TRUE(entries.at(0).session.shares_with(entries.at(1).session));
    EXPECT_EQ(entries.at(2).session.view(), "web-abc");
    EXPECT_EQ(entries.at(3).session.view(), "s2");
    EXPECT_EQ(entries.at(4).session.view(), "s1");
    EXPECT_EQ(entries.at(2).model, "unknown");
}

TEST_F(QwenChatFile, UnreadableOrMissingFileIsAnError) {
    const PricingMap catalog;
    // A missing path and a directory both come back as errors, not as empty results.
    EXPECT_FALSE(read_chat_file(root_ / "missing.jsonl", catalog).has_value());
    EXPECT_FALSE(read_chat_file(root_ / "projects", catalog).has_value());
}

TEST_F(QwenChatFile, LoadKeepsEachLineOnceAndPrices) {
    write({
        assistant(R"({"promptTokenCount":1000,"candidatesTokenCount":100})",
                  R"("sessionId":"s","timestamp":"2025-01-03T00:00:00Z","model":"qwen3-coder-plus")"),
        assistant(R"({"promptTokenCount":1000,"candidatesTokenCount":100})",
                  R"("sessionId":"s","timestamp":"2025-01-02T00:00:00Z","model":"no-such-model-x")"),
    });
    // Two roots naming the same directory: the file is listed twice with the
    // same path text, so its entries have the same ids and are kept once.
    meterly_test::ScopedEnv env;
    // The same directory with and without a trailing separator gives two roots, because roots are
    // de-duplicated by exact text.
    env.set("QWEN_DATA_DIR", root_.string() + "," + root_.string() + "/");
    const auto loaded = meterly_adapter_qwen::loader::load_entries(PricingMap::embedded());
    const auto entries = loaded ? std::optional(loaded->entries()) : std::nullopt;

    // In file order: ordering by time is the driver's.
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].model, "qwen3-coder-plus");
    EXPECT_DOUBLE_EQ((*entries)[0].cost_usd, 1000 * 1e-6 + 100 * 5e-6);  // the catalog's rates for the bare name
    EXPECT_EQ((*entries)[0].cost_origin, CostOrigin::calculated);
    EXPECT_EQ((*entries)[1].model, "no-such-model-x");
    // No candidate of this name is in the catalog, so the entry keeps cost 0 and origin none.
    EXPECT_EQ((*entries)[1].cost_usd, 0.0);
    EXPECT_EQ((*entries)[1].cost_origin, CostOrigin::none);
}

TEST(QwenModelCandidates, ModelThenProviderPrefixes) {
    EXPECT_EQ(qwen_model_candidates("qwen3-coder-plus"),
              (std::vector<std::string>{"qwen3-coder-plus", "qwen/qwen3-coder-plus", "alibaba/qwen3-coder-plus"}));
    EXPECT_EQ(qwen_model_candidates(" Q "), (std::vector<std::string>{" Q ", "qwen/ Q ", "alibaba/ Q "}));
}

}  // namespace

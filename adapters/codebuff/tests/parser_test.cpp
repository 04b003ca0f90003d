/*
 * Tests the Codebuff chat parser on chat-messages.json files written into a temporary directory.
 * It covers how the path yields session, message id and fallback time, which usage keys and
 * sources win, how models, credits, roles and message times are chosen, which contents give no
 * records, and how cost is priced. The fixture's read writes a file, pins its file time and parses
 * it with ChatFileReader; counts wraps one metadata object in an assistant message and returns its
 * five counts.
 */
#include "meterly_adapter_codebuff/parser.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "meterly_adapter_codebuff/detail/parser.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace meterly_adapter_codebuff::parser;
using meterly_core::types::CostOrigin;

// The chat directory name encodes a time; kChatTime is that time in milliseconds, used when a
// message has no usable time of its own.
constexpr const char* kChat = "manicode/projects/myapp/chats/2025-01-02T03-04-05.678Z/chat-messages.json";
constexpr TimestampMs kChatTime = 1735787045678;

class CodebuffChat : public ::testing::Test {
protected:
    std::vector<CodebuffEntry> read(const std::string& messages, const char* relative = kChat) {
        const fs::path file = dir_.write(relative, messages);
        // Pinning the file time gives a known fallback, 1735689600000 ms, for chats whose
        // directory name is not a time.
        struct timespec times[2] = {{1735689600, 0}, {1735689600, 0}};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
        auto records = ChatFileReader().read(file);
        EXPECT_TRUE(records.has_value());
        return records ? *records : std::vector<CodebuffEntry>{};
    }
    // The counts of a single assistant message with this metadata.
    std::vector<std::uint64_t> counts(const std::string& metadata) {
        const auto records = read(R"([{"variant":"ai","id":"m","metadata":)" + metadata + "}]");
        if (records.size() != 1) return {};
        const auto& u = records[0].usage;
        return {u.input_tokens, u.output_tokens, u.cache_creation_input_tokens, u.cache_read_input_tokens,
                records[0].reasoning_tokens};
    }

    meterly_test::TempDir dir_;
};

TEST_F(CodebuffChat, PathGivesTheSessionAndTheChatTime) {
    const auto records = read(R"([{"role":"assistant","id":" m1 ","metadata":{"usage":{"inputTokens":1}}}])");
    ASSERT_EQ(records.size(), 1u);
    // Session is the base before projects, the project, and the chat directory; the message id
    // adds the codebuff prefix and the trimmed id.
    EXPECT_EQ(records[0].session.view(), "manicode/myapp/2025-01-02T03-04-05.678Z");
    EXPECT_EQ(records[0].message_id, "codebuff:manicode/myapp/2025-01-02T03-04-05.678Z:m1");
    EXPECT_EQ(records[0].timestamp_ms, kChatTime);
    EXPECT_EQ(records[0].model, "codebuff-unknown");
    EXPECT_EQ(records[0].provider, "unknown");

    const auto other =
        read(R"([{"role":"assistant","metadata":{"usage":{"inputTokens":1}}}])", "p/c/chat-messages.json");
    ASSERT_EQ(other.size(), 1u);
    // Without a projects component the base defaults to manicode and the project to unknown; the
    // chat is the parent directory, or unknown when there is none.
    EXPECT_EQ(chat_names("p/c/chat-messages.json").session_id, "manicode/unknown/c");
    EXPECT_EQ(chat_names("chat-messages.json").session_id, "manicode/unknown/unknown");
    EXPECT_EQ(chat_names("dev/projects/p\xff/c/d/chat-messages.json").session_id, "dev/unknown/d");
    EXPECT_EQ(other[0].message_id, "");
    EXPECT_EQ(other[0].timestamp_ms, 1735689600000);  // no time in the chat id: the file's time
    // A chat id without fractional seconds still parses with zero milliseconds; a date alone, or
    // colons with trailing text, gives no time.
    EXPECT_EQ(chat_id_time("2025-01-02T03-04-05Z"), 1735787045000);
    EXPECT_EQ(chat_id_time("2025-01-02"), std::nullopt);
    EXPECT_EQ(chat_id_time("2025-01-02T03:04-05.678Z-x"), std::nullopt);
}

TEST_F(CodebuffChat, UsageKeysArePreferredInOrderAndAdjustedToTheTotal) {
    // Zero, negative and fractional values are skipped so a later key supplies the count; key
    // preference, not position, decides; a total above input plus output becomes reasoning, or
    // output when output is absent; strings and integers beyond 64 bits count as zero.
    const struct {
        std::string metadata;
        std::vector<std::uint64_t> counts;  // input, output, cache write, cache read, reasoning
    } cases[] = {
        {R"({"usage":{"prompt_tokens":100,"completion_tokens":20,"prompt_tokens_details":{"cached_tokens":30}}})",
         {100, 20, 0, 30, 0}},
        {R"({"usage":{"inputTokens":0,"input_tokens":50,"outputTokens":-1,"output_tokens":2.5,"completionTokens":7}})",
         {50, 7, 0, 0, 0}},
        {R"({"usage":{"input_tokens":50,"inputTokens":60}})", {60, 0, 0, 0, 0}},
        {R"({"usage":{"inputTokens":100,"outputTokens":20,"totalTokens":150}})", {100, 20, 0, 0, 30}},
        {R"({"usage":{"inputTokens":100,"totalTokens":150}})", {100, 50, 0, 0, 0}},
        {R"({"usage":{"cachedTokensCreated":4,"cacheCreationTokens":5,"cache_read_input_tokens":3,"promptTokensDetails":{"cachedTokens":9},"inputTokens":1}})",
         {1, 0, 5, 9, 0}},
        {R"({"usage":{"inputTokens":"12","outputTokens":18446744073709551615,"cache_creation_tokens":100000000000000000000}})",
         {0, 18446744073709551615u, 0, 0, 0}},
        // metadata "usage" first, then its "codebuff" "usage"
        {R"({"usage":{"inputTokens":100,"outputTokens":0},"codebuff":{"usage":{"inputTokens":7,"outputTokens":40}}})",
         {100, 40, 0, 0, 0}},
        // the history, later assistant items first
        {R"({"runState":{"sessionState":{"mainAgentState":{"messageHistory":[{"role":"assistant","providerOptions":{"usage":{"inputTokens":3,"outputTokens":10}}},{"role":"user","providerOptions":{"usage":{"inputTokens":99}}},7,{"role":" assistant ","providerOptions":{"codebuff":{"usage":{"inputTokens":5,"outputTokens":0}}}}]}}}})",
         {5, 10, 0, 0, 0}},
        {R"({"usage":{"outputTokens":1},"runState":{"sessionState":{"mainAgentState":{"messageHistory":[{"role":"assistant","providerOptions":{"usage":{"inputTokens":3,"outputTokens":10}}}]}}}})",
         {3, 1, 0, 0, 0}},
        // a key written twice keeps its last value, also for whole objects
        {R"({"usage":{"inputTokens":1},"usage":{"outputTokens":2}})", {0, 2, 0, 0, 0}},
    };
    // Fallback is per count: metadata usage, then its codebuff usage, then history items from last
    // to first, reading only trimmed assistant roles; a duplicated usage key keeps its last
    // object.
    for (const auto& c : cases) EXPECT_EQ(counts(c.metadata), c.counts) << c.metadata;
}

TEST_F(CodebuffChat, ModelsAndCreditsFollowThePrecedence) {
    const auto records = read(R"([
        {"variant":"ai","id":"a","metadata":{"model":" claude-sonnet-4-5 ","usage":{"model":"x","inputTokens":1}}},
        {"variant":"ai","id":"b","metadata":{"usage":{"model":"gpt-5","inputTokens":1},"codebuff":{"model":"ignored"}}},
        {"variant":"ai","id":"c","metadata":{"runState":{"sessionState":{"mainAgentState":{"messageHistory":[
            {"role":"assistant","providerOptions":{"usage":{"model":"u","inputTokens":1},"codebuff":{"model":"Grok-4"}}}]}}}}},
        {"variant":"ai","id":"d","credits":2.5},
        {"variant":"ai","id":"e","credits":-1,"metadata":{"usage":{"credits":0}}},
        {"variant":"ai","id":"f","credits":1,"metadata":{"usage":{"credits":3}}}
    ])");
    // Six messages give five records: e has negative credits, zero usage credits and no tokens, so
    // it is dropped, while d is kept on credits alone.
    ASSERT_EQ(records.size(), 5u);
    // The trimmed metadata model beats the usage model, which beats the codebuff model; the
    // provider comes from the model regardless of case, so Grok-4 gives xai.
    EXPECT_EQ(records[0].model, "claude-sonnet-4-5");
    EXPECT_EQ(records[0].provider, "anthropic");
    EXPECT_EQ(records[1].model, "gpt-5");
    EXPECT_EQ(records[1].provider, "openai");
    EXPECT_EQ(records[2].model, "Grok-4");
    EXPECT_EQ(records[2].provider, "xai");
    EXPECT_EQ(records[3].credits, 2.5);
    EXPECT_EQ(records[3].usage, TokenUsage{});
    // Usage credits win over the message's own, so f reports 3 rather than 1.
    EXPECT_EQ(records[4].credits, 3.0);
}

TEST_F(CodebuffChat, RolesAndVariants) {
    const auto records = read(R"([
        {"variant":"user","role":"assistant","id":"1","metadata":{"usage":{"inputTokens":1}}},
        {"variant":"  ","role":"agent","id":"2","metadata":{"usage":{"inputTokens":1}}},
        {"variant":7,"role":"ai","id":"3","metadata":{"usage":{"inputTokens":1}}},
        {"role":"Assistant","id":"4","metadata":{"usage":{"inputTokens":1}}},
        {"role":"assistant","id":"5","metadata":{"usage":{"inputTokens":0}}},
        {"role":"assistant","id":"6","metadata":"usage"},
        "text", 5, null, []
    ])");
    // Kept are 2, whose blank variant lets role agent decide, and 3, whose non-string variant is
    // ignored; 1 loses to variant user, 4 shows roles are case sensitive, 5 has no tokens, 6 has
    // non-object metadata, and non-object items are skipped.
    std::vector<std::string> ids;
    for (const auto& r : records) ids.push_back(r.message_id.substr(r.message_id.rfind(':') + 1));
    EXPECT_EQ(ids, (std::vector<std::string>{"2", "3"}));
}

TEST_F(CodebuffChat, MessageTimeRules) {
    // Seconds are scaled to milliseconds while millisecond values stay; zero, a word or a negative
    // falls through to createdAt, then the metadata timestamp with its offset applied; a fraction
    // or untrimmed string falls back to kChatTime; values past the signed 64-bit range clamp to
    // its maximum.
    const struct {
        std::string fields;
        TimestampMs ms;
    } cases[] = {
        {R"("timestamp":1735787045)", 1735787045000},
        {R"("timestamp":1735787045000)", 1735787045000},
        {R"("timestamp":0,"createdAt":"2025-02-01T00:00:00Z")", 1738368000000},
        {R"("timestamp":"soon","createdAt":-5,"metadata":{"timestamp":"2025-03-01T00:00:00.500+01:00","usage":{"inputTokens":1}})",
         1740783600500},
        {R"("timestamp":1.5)", kChatTime},
        {R"("timestamp":" 2025-02-01T00:00:00Z")", kChatTime},  // used as it stands: not a time
        {R"("timestamp":18446744073709551615)", 9223372036854775807},
    };
    for (const auto& c : cases) {
        std::string message = R"({"role":"assistant","id":"t",)" + c.fields;
        if (c.fields.find("metadata") == std::string::npos) message += R"(,"metadata":{"usage":{"inputTokens":1}})";
        const auto records = read("[" + message + "}]");
        ASSERT_EQ(records.size(), 1u) << c.fields;
        EXPECT_EQ(records[0].timestamp_ms, c.ms) << c.fields;
    }
}

TEST_F(CodebuffChat, FilesThatAreNotArraysGiveNothing) {
    // Each text still reads successfully but yields no records: empty, not an array, unterminated,
    // trailing text, a number beyond double range, a broken escape, non-JSON bytes.
    const std::string good = R"({"role":"assistant","id":"1","metadata":{"usage":{"inputTokens":1}}})";
    for (const std::string& text :
         std::vector<std::string>{"", "{}", "[" + good, "[" + good + "] x", "[" + good + ",1e400]",
                                  "[" + good + R"(,"caf\u00"])", "\xff\xfe"}) {
        EXPECT_TRUE(read(text).empty()) << text;
    }
    EXPECT_EQ(read("[" + good + ",100000000000000000000000]").size(), 1u);  // a huge number is only a float
    fs::create_directories(dir_ / "d/chat-messages.json");
    // Unlike bad content, a path that cannot be read as a file makes read itself fail.
    EXPECT_FALSE(ChatFileReader().read(dir_ / "d/chat-messages.json").has_value());
}

TEST(CodebuffPricing, ModelThenProviderPrefixedName) {
    PricingMap catalog;
    catalog.insert("anthropic/claude-x", {.input_cost_per_token = 1e-6, .output_cost_per_token = 2e-6});
    catalog.insert("gpt-x", {.input_cost_per_token = 3e-6, .output_cost_per_token = 4e-6});
    const auto entry = [&](std::string model, std::string provider) {
        CodebuffEntry record;
        record.usage.input_tokens = 100;
        record.usage.output_tokens = 10;
        record.reasoning_tokens = 5;  // billed as output
        record.model = std::move(model);
        record.provider = std::move(provider);
        return to_loaded_entry(std::move(record), catalog);
    };
    const auto claude = entry("claude-x", "anthropic");
    // Reasoning is billed at the output price without changing output_tokens: 100*1e-6 +
    // (10+5)*2e-6.
    EXPECT_DOUBLE_EQ(claude.cost_usd, 100 * 1e-6 + 15 * 2e-6);
    EXPECT_EQ(claude.cost_origin, CostOrigin::calculated);
    EXPECT_EQ(claude.usage.output_tokens, 10u);
    EXPECT_EQ(claude.reasoning_tokens, 5u);
    EXPECT_DOUBLE_EQ(entry("gpt-x", "openai").cost_usd, 100 * 3e-6 + 15 * 4e-6);

    // No catalog entry under any candidate gives zero cost and no cost origin.
    const auto unknown = entry("anthropic/claude-unknown", "anthropic");
    EXPECT_EQ(unknown.cost_usd, 0.0);
    EXPECT_EQ(unknown.cost_origin, CostOrigin::none);

    CodebuffEntry record;
    record.model = "anthropic/claude-x";
    record.provider = "anthropic";
    // A prefixed model is tried alone; a bare model is tried as is, then as provider/model.
    EXPECT_EQ(pricing_candidates(record), std::vector<std::string>{"anthropic/claude-x"});
    record.model = "claude-x";
    EXPECT_EQ(pricing_candidates(record), (std::vector<std::string>{"claude-x", "anthropic/claude-x"}));

    EXPECT_EQ(infer_provider("Claude-3"), "anthropic");
    EXPECT_EQ(infer_provider("o3-mini"), "openai");
    EXPECT_EQ(infer_provider("Gemini-2.5-pro"), "google");
    EXPECT_EQ(infer_provider("openrouter/x"), "openrouter");
    EXPECT_EQ(infer_provider("deepseek"), "unknown");
}

}  // namespace

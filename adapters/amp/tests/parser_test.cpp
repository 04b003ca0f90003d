/*
 * Tests the Amp parser by writing thread JSON as text, reading it with the loader's document
 * reader and collecting its entries priced against an empty catalog. The thread and assistant
 * helpers wrap fragments in a thread with id T-1 and an assistant message with a fixed time and
 * model, so each test spells out only what it varies. The suites cover count reading and the total
 * adjustment, message id forms, time and model fallback, which messages count, thread shapes that
 * give nothing, the ledger path and the choice of path.
 */
#include "meterly_adapter_amp/detail/parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meterly_adapter_common/files.hpp"

namespace {

using namespace meterly_adapter_amp::parser;
using meterly_core::types::CostOrigin;
namespace jsonl = meterly_adapter_common::jsonl;

// The entries of a thread given as JSON text; none when it is not a thread.
std::vector<LoadedEntry> entries_of(const std::string& text) {
    // Static so it is built once; being empty, it prices no model.
    static const PricingMap empty_catalog;
    jsonl::Parser json;
    // json and bytes stay alive until thread_entries returns, since the thread's texts borrow from
    // the parsed document.
    const auto bytes = meterly_adapter_common::FileBytes::copy_of(text);
    auto thread = jsonl::read_document<AmpThread>(json, bytes);
    if (!thread) return {};
    return thread_entries(*thread, empty_catalog);
}

std::string thread(const std::string& messages, const std::string& extra = "") {
    // Extra top-level members follow messages after a comma, so a ledger or a repeated key can be
    // added.
    return R"({"id":"T-1","messages":[)" + messages + "]" + (extra.empty() ? "" : "," + extra) + "}";
}

std::string assistant(const std::string& usage, const std::string& extra = "") {
    return R"({"role":"assistant","timestamp":"2025-01-02T03:04:05.000Z","model":"claude-sonnet-4","usage":)" + usage +
           (extra.empty() ? "" : "," + extra) + "}";
}

TEST(AmpMessagesPath, TotalAdjustmentAndCounts) {
    const auto entries = entries_of(
        thread(assistant(R"({"inputTokens":100,"outputTokens":0,"totalTokens":150})") + "," +
               assistant(R"({"inputTokens":100,"outputTokens":20,"totalTokens":150})") + "," +
               assistant(R"({"inputTokens":1,"outputTokens":2,"cacheCreationInputTokens":3,"cacheReadInputTokens":4,)"
                         R"("totalTokens":5})") +
               "," + assistant(R"({"inputTokens":0,"totalTokens":0})") + "," +
               assistant(R"({"inputTokens":-1,"outputTokens":2.0,"cacheReadInputTokens":"3","totalTokens":9})") + "," +
               assistant(R"({"inputTokens":1,"inputTokens":8})")));
    // Five of six: the message with input 0 and total 0 is all-zero and dropped.
    ASSERT_EQ(entries.size(), 5u);
    const struct {
        std::uint64_t input, output, cache_write, cache_read, reasoning;
    } expected[] = {{100, 50, 0, 0, 0}, {100, 20, 0, 0, 30}, {1, 2, 3, 4, 0}, {0, 9, 0, 0, 0}, {8, 0, 0, 0, 0}};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& usage = entries[i].usage;
        EXPECT_EQ(usage.input_tokens, expected[i].input) << i;
        EXPECT_EQ(usage.output_tokens, expected[i].output) << i;
        EXPECT_EQ(usage.cache_creation_input_tokens, expected[i].cache_write) << i;
        EXPECT_EQ(usage.cache_read_input_tokens, expected[i].cache_read) << i;
        EXPECT_EQ(entries[i].reasoning_tokens, expected[i].reasoning) << i;
        EXPECT_EQ(entries[i].session.view(), "T-1");
        // Every entry of the thread holds the same shared session text.
        EXPECT_TRUE(entries[i].session.shares_with(entries[0].session));
    }
}

TEST(AmpMessagesPath, MessageIdForms) {
    // The largest int64 is kept and one past it is not; fractions and exponents are not integers;
    // text is kept untrimmed, and an empty text gives no id. Each message still yields one entry,
    // so a bad id never drops it.
    const struct {
        const char* id_json;
        std::string id;  // empty: none
    } cases[] = {
        {"42", "42"},
        {"-7", "-7"},
        {"9223372036854775807", "9223372036854775807"},
        {"9223372036854775808", ""},
        {"100000000000000000000000", ""},
        {"4.5", ""},
        {"4e1", ""},
        {R"("abc")", "abc"},
        {R"(" ab ")", " ab "},
        {R"("")", ""},
        {"true", ""},
        {"null", ""},
        {"{}", ""},
    };
    for (const auto& c : cases) {
        const auto entries =
            entries_of(thread(assistant(R"({"inputTokens":1})", std::string(R"("messageId":)") + c.id_json)));
        ASSERT_EQ(entries.size(), 1u) << c.id_json;
        EXPECT_EQ(entries[0].id, c.id) << c.id_json;
    }
}

TEST(AmpMessagesPath, TimeAndModelFallBackFromUsageToMessage) {
    const auto entries = entries_of(
        thread(R"({"role":"assistant","timestamp":"2025-01-02T03:04:05Z","model":"m-msg","messageId":1,)"
               R"("usage":{"inputTokens":1,"timestamp":"  ","model":" m-usage "}},)"
               R"({"role":"assistant","timestamp":"2025-01-02T03:04:05Z","model":"m-msg","messageId":2,)"
               R"("usage":{"inputTokens":1,"timestamp":"2025-01-03T00:00:00+02:00"}},)"
               R"({"role":"assistant","timestamp":"2025-01-02T03:04:05Z","model":"m","messageId":3,)"
               R"("usage":{"inputTokens":1,"timestamp":"2025-01-03 00:00:00"}},)"
               R"({"role":"assistant","timestamp":"2025-01-02T03:04:05Z","messageId":4,"usage":{"inputTokens":1}},)"
               R"({"role":"assistant","model":"m","messageId":5,"usage":{"inputTokens":1}},)"
               R"({"role":"assistant","timestamp":"2025-01-02T03:04:05Z","model":"m","messageId":6,"usage":7})"));
    ASSERT_EQ(entries.size(), 2u);  // 3: bad usage time (no fallback), 4: no model, 5: no time, 6: no counts
    // Message 1's blank usage time reads as absent, so the message's time applies, while the
    // padded usage model is trimmed to "m-usage" and preferred.
    EXPECT_EQ(entries[0].id, "1");
    EXPECT_EQ(entries[0].timestamp_ms, 1735787045000);  // the message's time
    EXPECT_EQ(entries[0].model, "m-usage");
    EXPECT_EQ(entries[1].id, "2");
    // The +02:00 offset puts 2025-01-03T00:00:00 at 2025-01-02T22:00:00Z, 68155 seconds after
    // message 1's time.
    EXPECT_EQ(entries[1].timestamp_ms, 1735855200000);
    EXPECT_EQ(entries[1].model, "m-msg");
}

TEST(AmpMessagesPath, OnlyAssistantMessagesWithUsageCount) {
    const std::string usage = R"({"inputTokens":1})";
    // Dropped: the roles "user", "Assistant" and " assistant", which are not exact; an assistant
    // without usage; a message with role twice, which is unreadable; and 7, "text" and null, which
    // are not objects.
    const auto entries = entries_of(thread(
        R"({"role":"user","timestamp":"2025-01-02T03:04:05Z","model":"m","usage":{"inputTokens":1}},)"
        R"({"role":"Assistant","timestamp":"2025-01-02T03:04:05Z","model":"m","usage":{"inputTokens":1}},)"
        R"({"role":" assistant","timestamp":"2025-01-02T03:04:05Z","model":"m","usage":{"inputTokens":1}},)"
        R"({"role":"assistant","timestamp":"2025-01-02T03:04:05Z","model":"m"},)"
        R"({"role":"assistant","role":"assistant","timestamp":"2025-01-02T03:04:05Z","model":"m","usage":{"inputTokens":1}},)"
        R"(7,"text",null,)" +
        assistant(usage, R"("messageId":"kept")")));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, "kept");
}

TEST(AmpThreadShape, UnreadableThreadsGiveNothing) {
    const std::string message = assistant(R"({"inputTokens":1})");
    const char* const none[] = {
        R"({"messages":[MSG]})",                         // no id
        R"({"id":"  ","messages":[MSG]})",               // blank id
        R"({"id":7,"messages":[MSG]})",                  // id not text
        R"({"id":"T","id":"T","messages":[MSG]})",       // repeated key
        R"({"id":"T","messages":[MSG],"messages":[]})",  // repeated key
        R"([{"id":"T","messages":[MSG]}])",              // not an object
        R"({"id":"T","messages":[MSG]} {})",             // trailing content
        R"({"id":"T","messages":[MSG])",                 // truncated
    };
    for (std::string text : none) {
        // Every pattern carries the same valid message, so only the thread's shape makes it give
        // nothing.
        text.replace(text.find("MSG"), 3, message);
        EXPECT_TRUE(entries_of(text).empty()) << text;
    }
    // Spaces around a non-blank id are trimmed, not rejected.
    EXPECT_EQ(entries_of(R"({"id":" T ","messages":[)" + message + "]}").at(0).session.view(), "T");
    // A messages value that is not an array yields no entries.
    EXPECT_EQ(entries_of(R"({"id":"T","messages":{"a":1}})").size(), 0u);
}

TEST(AmpLedgerPath, LedgerReplacesMessagesAndTakesCacheCountsFromThem) {
    // Two messages share id 8, so the later one's cache counts 5 and 6 are used; message 9 has no
    // usage, and message 10 belongs to a user.
    const std::string messages =
        assistant(R"({"inputTokens":9,"cacheCreationInputTokens":1,"cacheReadInputTokens":2})", R"("messageId":7)") +
        "," +
        assistant(R"({"inputTokens":9,"cacheCreationInputTokens":30,"cacheReadInputTokens":40})", R"("messageId":8)") +
        "," +
        assistant(R"({"inputTokens":9,"cacheCreationInputTokens":5,"cacheReadInputTokens":6})", R"("messageId":8)") +
        "," + R"({"role":"assistant","messageId":9})" + "," +
        R"({"role":"user","messageId":10,"usage":{"cacheReadInputTokens":99}})";
    // e5 has null tokens and points at a user message, so it is all-zero. e6 lacks tokens, e7 has
    // a bad time, e8 no model and e9 a repeated id, and the text element is no event; none of
    // these gives an entry.
    const std::string events =
        R"("usageLedger":{"events":[)"
        R"({"id":" e1 ","timestamp":"2025-01-02T03:04:05Z","model":"m","tokens":{"input":10,"output":5,"total":15},"toMessageId":7},)"
        R"({"id":"e2","timestamp":"2025-01-02T03:04:06Z","model":"m","tokens":{"input":10,"output":0,"total":100},"toMessageId":8},)"
        R"({"id":"e3","timestamp":"2025-01-02T03:04:07Z","model":"m","tokens":{"input":1},"toMessageId":"7"},)"
        R"({"id":"e4","timestamp":"2025-01-02T03:04:08Z","model":"m","tokens":{"input":1},"toMessageId":9},)"
        R"({"id":"e5","timestamp":"2025-01-02T03:04:09Z","model":"m","tokens":null,"toMessageId":10},)"
        R"({"id":"e6","timestamp":"2025-01-02T03:04:09Z","model":"m","toMessageId":7},)"
        R"({"id":"e7","timestamp":"bad","model":"m","tokens":{"input":1}},)"
        R"({"id":"e8","timestamp":"2025-01-02T03:04:09Z","tokens":{"input":1}},)"
        R"({"id":"e9","id":"e9","timestamp":"2025-01-02T03:04:09Z","model":"m","tokens":{"input":1}},)"
        R"({"timestamp":"2025-01-02T03:04:10Z","model":"m","tokens":{"input":3}},)"
        R"("not an event"]})";
    const auto entries = entries_of(thread(messages, events));
    ASSERT_EQ(entries.size(), 5u);
    const struct {
        std::string id;
        std::uint64_t input, output, cache_write, cache_read;
    } expected[] = {
        {"e1", 10, 5, 1, 2}, {"e2", 10, 79, 5, 6}, {"e3", 1, 0, 0, 0}, {"e4", 1, 0, 0, 0}, {"", 3, 0, 0, 0}};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& usage = entries[i].usage;
        EXPECT_EQ(entries[i].id, expected[i].id) << i;
        EXPECT_EQ(usage.input_tokens, expected[i].input) << i;
        EXPECT_EQ(usage.output_tokens, expected[i].output) << i;
        EXPECT_EQ(usage.cache_creation_input_tokens, expected[i].cache_write) << i;
        EXPECT_EQ(usage.cache_read_input_tokens, expected[i].cache_read) << i;
    }
}

TEST(AmpLedgerPath, WhichPathIsTaken) {
    const std::string message = assistant(R"({"inputTokens":1})", R"("messageId":"from-message")");
    const struct {
        const char* ledger;
        std::size_t entries;
    } cases[] = {
        {R"("usageLedger":{"events":[]})", 0},              // an empty ledger still wins
        {R"("usageLedger":"ledger")", 1},                   // not an object: messages
        {R"("usageLedger":{})", 1},                         // no events: messages
        {R"("usageLedger":{"events":{}})", 1},              // events not an array: messages
        {R"("usageLedger":{"events":[],"events":[]})", 1},  // unreadable ledger: messages
        {R"("usageLedger":null)", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(entries_of(thread(message, c.ledger)).size(), c.entries) << c.ledger;
}

TEST(AmpPricing, AModelTheCatalogLacksIsNamedUnpriced) {
    const auto text = thread(assistant(R"({"inputTokens":1})"));
    const auto calculated = entries_of(text);
    ASSERT_EQ(calculated.size(), 1u);
    EXPECT_EQ(calculated[0].cost_origin, CostOrigin::none);  // the empty catalog knows nothing
}

}  // namespace

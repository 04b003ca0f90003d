/*
 * Checks how single usage records become events, how two events for one call merge, how events
 * that share identity keys collapse, and which price-lookup names a model yields. Sharing one
 * SeenTimes and LoadMemos across calls is what lets a later record borrow an earlier record's
 * time. Hand-built events take key ids from one table that lives for the whole process. Events
 * made by append_usage_event carry ids from memos.keys instead, so key texts must be read back
 * through the table that issued them.
 */
#include "meterly_adapter_antigravity/events.hpp"

#include <gtest/gtest.h>

#include "meterly_adapter_antigravity/detail/loader.hpp"
#include "meterly_adapter_antigravity/pricing.hpp"

namespace meterly_adapter_antigravity::parser {
namespace {

using Events = std::vector<AntigravityUsageEvent>;

// Hand-made events number their keys in one table.
IdentityKeys& key_table() {
    // A function-local static, created on first use and shared by every test in the binary, so ids
    // issued in one test stay readable in another.
    static IdentityKeys keys;
    return keys;
}

std::vector<KeyId> key_ids(std::initializer_list<std::string_view> texts) {
    std::vector<KeyId> ids;
    for (const std::string_view text : texts) ids.push_back(key_table().id(text));
    return ids;
}

// Returns texts in the order of the ids, so a comparison also checks key order.
std::vector<std::string> key_texts(const IdentityKeys& table, const std::vector<KeyId>& ids) {
    std::vector<std::string> texts;
    for (const KeyId id : ids) texts.emplace_back(table.text(id));
    return texts;
}

ModelUsage usage_of(std::uint64_t output, std::uint64_t thinking, std::uint64_t response) {
    ModelUsage usage;
    usage.output_tokens = output;
    usage.thinking_tokens = thinking;
    usage.response_tokens = response;
    return usage;
}

// The file time of 7 is the last fallback: a record with neither its own time nor a conversation
// time is expected to carry 7 with TimeRank::file.
UsageContext context_at(std::optional<TimestampMs> own, std::optional<TimestampMs> conversation = std::nullopt) {
    return {
        .own_time = own, .conversation_time = conversation, .session_id = SharedText(std::string("s")), .file_time = 7};
}

TEST(AppendUsageEvent, OutputCountsAddUp) {
    struct Case {
        std::uint64_t output, thinking, response;
        std::uint64_t total, visible, thought;
    };
    // {100, 30, 60}: a nonzero output count is the total, and 100 less 30 thinking leaves 70
    // visible. {0, 30, 60}: with no output count the total is thinking plus response, 90, with 60
    // visible. UINT64_MAX thinking plus 5 stops at UINT64_MAX instead of wrapping.
    for (const Case& c : {
             Case{100, 30, 60, 100, 70, 30}, Case{0, 30, 60, 90, 60, 30}, Case{0, 0, 0, 0, 0, 0},  // dropped below
             Case{0, UINT64_MAX, 5, UINT64_MAX, 5, UINT64_MAX},                                    // saturated
         }) {
        Events events;
        SeenTimes seen;
        LoadMemos memos;
        append_usage_event(events, seen, usage_of(c.output, c.thinking, c.response), context_at(1), memos);
        // An expected total of zero marks a case whose record is dropped, so nothing else is
        // checked.
        if (c.total == 0) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].total_output_tokens, c.total) << c.output << " " << c.thinking << " " << c.response;
        EXPECT_EQ(events[0].output_tokens, c.visible);
        EXPECT_EQ(events[0].thinking_tokens, c.thought);
    }
}

TEST(AppendUsageEvent, TimeModelProviderAndIdByPrecedence) {
    Events events;
    SeenTimes seen;
    LoadMemos memos;
    ModelUsage usage = usage_of(10, 0, 0);

    // No time of its own, no key: the conversation time, else the file time.
    append_usage_event(events, seen, usage, context_at(std::nullopt, 500), memos);
    append_usage_event(events, seen, usage, context_at(std::nullopt), memos);
    EXPECT_EQ(events[0].timestamp_ms, 500);
    EXPECT_EQ(events[0].time_rank, TimeRank::conversation);
    EXPECT_EQ(events[1].timestamp_ms, 7);
    EXPECT_EQ(events[1].time_rank, TimeRank::file);
    EXPECT_EQ(events[1].model, kInternalModel);
    EXPECT_EQ(events[1].event_id, std::nullopt);
    EXPECT_EQ(events[1].id_rank, IdRank::message_or_none);

    // A message seen with its own time lends that time to a later record of it;
    // the earliest time of the best rank is remembered.
    usage.message_id = "m";
    append_usage_event(events, seen, usage, context_at(9000), memos);
    append_usage_event(events, seen, usage, context_at(8000), memos);
    // Only a conversation time here, yet 8000 with the own rank is expected: seen remembers
    // message m from the two calls above and keeps the earlier of 9000 and 8000.
    append_usage_event(events, seen, usage, context_at(std::nullopt, 500), memos);
    EXPECT_EQ(events[4].timestamp_ms, 8000);
    EXPECT_EQ(events[4].time_rank, TimeRank::own);
    EXPECT_EQ(events[4].event_id, "m");

    // The usage's own model number and provider win over the context's.
    UsageContext context = context_at(1);
    context.model = "Gemini 2.5 Pro";
    context.api_provider = 24;
    usage.provider_id = "p";
    append_usage_event(events, seen, usage, context, memos);
    EXPECT_EQ(events[5].model, "gemini-2.5-pro");
    EXPECT_EQ(events[5].api_provider, 24u);
    EXPECT_EQ(events[5].event_id, "p");
    EXPECT_EQ(events[5].id_rank, IdRank::provider);
    // Number 342 is expected to name gpt-oss-120b-medium over the context's model, usage provider
    // 5 overrides the context's 24, and the response id outranks the provider id.
    usage.model_id = 342;
    usage.api_provider = 5;
    usage.response_id = "r";
    append_usage_event(events, seen, usage, context, memos);
    EXPECT_EQ(events[6].model, "gpt-oss-120b-medium");
    EXPECT_EQ(events[6].api_provider, 5u);
    EXPECT_EQ(events[6].event_id, "r");
    EXPECT_EQ(key_texts(memos.keys, events[6].identity_keys),
              (std::vector<std::string>{"response:r", "provider:p", "message:m"}));
}

// The model is the internal placeholder, so a merge treats the event as not yet naming a model.
AntigravityUsageEvent event(std::initializer_list<std::string_view> keys, TimestampMs time, TimeRank rank,
                            std::uint64_t input = 1) {
    AntigravityUsageEvent e;
    e.identity_keys = key_ids(keys);
    e.timestamp_ms = time;
    e.time_rank = rank;
    e.input_tokens = input;
    e.model = kInternalModel;
    return e;
}

TEST(MergeUsageEvent, KeepsTheBestOfBoth) {
    AntigravityUsageEvent target = event({"provider:p"}, 100, TimeRank::conversation, 5);
    target.output_tokens = 10;
    target.thinking_tokens = 3;
    target.total_output_tokens = 13;
    target.event_id = "p";
    target.id_rank = IdRank::provider;

    AntigravityUsageEvent other = event({"response:r", "provider:p"}, 900, TimeRank::own, 4);
    other.output_tokens = 8;
    other.thinking_tokens = 6;
    other.total_output_tokens = 14;
    other.model = "claude-3-7-sonnet";
    other.api_provider = 24;
    other.event_id = "r";
    other.id_rank = IdRank::response;

    // Expected: input keeps 5 over 4, output 10 over 8, thinking 6 over 3, and the total is
    // rebuilt as 10 + 6 = 16, not the larger of 13 and 14. The own rank beats conversation, so the
    // later 900 wins; keys union with the target's first.
    merge_usage_event(target, std::move(other));
    EXPECT_EQ(target.input_tokens, 5u);
    EXPECT_EQ(target.output_tokens, 10u);
    EXPECT_EQ(target.thinking_tokens, 6u);
    EXPECT_EQ(target.total_output_tokens, 16u);  // merged thinking + merged output
    EXPECT_EQ(target.model, "claude-3-7-sonnet");
    EXPECT_EQ(target.api_provider, 24u);
    EXPECT_EQ(target.timestamp_ms, 900);
    EXPECT_EQ(target.time_rank, TimeRank::own);
    EXPECT_EQ(target.event_id, "r");
    EXPECT_EQ(key_texts(key_table(), target.identity_keys), (std::vector<std::string>{"provider:p", "response:r"}));

    // Same rank: the earlier time; a named model is not replaced.
    AntigravityUsageEvent earlier = event({}, 800, TimeRank::own);
    earlier.model = "gemini-2.5-pro";
    // Both ranks are own, so 800 replaces 900; the target already names a model, so the incoming
    // one is ignored.
    merge_usage_event(target, std::move(earlier));
    EXPECT_EQ(target.timestamp_ms, 800);
    EXPECT_EQ(target.model, "claude-3-7-sonnet");
}

// Trace: slot 0 holds k1 and slot 2 holds k2; the fifth event has both, so they join in slot 0,
// and the sixth, keyed by k2, lands there too. Slot 0 ends with input 6, the largest of 1, 3, 5
// and 6, and time 5, the earliest.
TEST(DeduplicateEvents, MergesTransitivelyIntoTheFirstSlot) {
    Events events;
    events.push_back(event({"message:k1"}, 10, TimeRank::own, 1));
    events.push_back(event({}, 20, TimeRank::own, 2));  // no key: never merged
    events.push_back(event({"message:k2"}, 30, TimeRank::own, 3));
    events.push_back(event({}, 40, TimeRank::own, 4));
    events.push_back(event({"message:k2", "message:k1"}, 50, TimeRank::own, 5));  // joins the two
    events.push_back(event({"message:k2"}, 5, TimeRank::own, 6));                 // found under the new mapping

    const Events kept = loader::deduplicate_events(std::move(events));
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].input_tokens, 6u);
    EXPECT_EQ(kept[0].timestamp_ms, 5);
    EXPECT_EQ(key_texts(key_table(), kept[0].identity_keys), (std::vector<std::string>{"message:k1", "message:k2"}));
    EXPECT_EQ(kept[1].input_tokens, 2u);
    EXPECT_EQ(kept[2].input_tokens, 4u);
}

// Provider 24 tries each name bare and with four prefixes, first the tiered name and then its
// flash alias, ten in all; provider 5 gets only the two bare names. For a non-flash name,
// providers 3 and 30 each give five spellings.
TEST(ModelCandidates, FlashAliasAndGoogleProviders) {
    EXPECT_EQ(model_candidates("gemini-3.8-flash-high", 24),
              (std::vector<std::string>{"gemini-3.8-flash-high", "google/gemini-3.8-flash-high",
                                        "gemini/gemini-3.8-flash-high", "vertex_ai/gemini-3.8-flash-high",
                                        "openrouter/google/gemini-3.8-flash-high", "gemini-3.8-flash",
                                        "google/gemini-3.8-flash", "gemini/gemini-3.8-flash",
                                        "vertex_ai/gemini-3.8-flash", "openrouter/google/gemini-3.8-flash"}));
    EXPECT_EQ(model_candidates("gemini-3.8-flash-high", 5),
              (std::vector<std::string>{"gemini-3.8-flash-high", "gemini-3.8-flash"}));
    EXPECT_EQ(model_candidates("claude-3-7-sonnet", std::nullopt), (std::vector<std::string>{"claude-3-7-sonnet"}));
    EXPECT_EQ(model_candidates("claude-3-7-sonnet", 3).size(), 5u);
    EXPECT_EQ(model_candidates("claude-3-7-sonnet", 30).size(), 5u);
}

}  // namespace
}  // namespace meterly_adapter_antigravity::parser

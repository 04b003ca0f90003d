/*
 * Checks that an EntryStore gives back each appended LoadedEntry unchanged, whether it is read as
 * a list, one entry at a time, by timestamp alone or through a cursor. The entries cover extreme
 * token counts, a negative-zero cost, a cost set from a raw bit pattern, ids that share a
 * beginning and one id larger than a chunk. The entry helper builds the entries, and expect_same
 * compares them field by field. The remaining tests check that keep_first_of_each_id and
 * keep_first_by_key keep only the first entry of each id or key, in append order, and that later
 * appends go on behind the kept entries.
 */
#include "meterly_core/entry_store.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using meterly_core::EntryStore;
using meterly_core::EntryView;
using meterly_core::types::CacheCreationSplit;
using meterly_core::types::CostOrigin;
using meterly_core::types::LoadedEntry;
using meterly_core::types::SharedText;

// Largest token count, so that the usage fields are checked across all 64 bits.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Sets only session, id and time; every other field keeps its default, so each test sets just the
// fields it varies.
LoadedEntry entry(std::string session, std::string id, std::int64_t time) {
    LoadedEntry e;
    e.session = SharedText(std::move(session));
    e.id = std::move(id);
    e.timestamp_ms = time;
    return e;
}

// Costs compared by their bits: -0.0 and NaN payloads must come back as they went in.
void expect_same(const LoadedEntry& got, const LoadedEntry& want) {
    EXPECT_EQ(got.timestamp_ms, want.timestamp_ms);
    EXPECT_EQ(got.session, want.session);
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.model, want.model);
    EXPECT_EQ(got.usage, want.usage);
    EXPECT_EQ(got.reasoning_tokens, want.reasoning_tokens);
    // A plain double comparison would fail NaN against itself and pass 0.0 for -0.0, so the 64-bit
    // patterns are compared instead.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got.cost_usd), std::bit_cast<std::uint64_t>(want.cost_usd));
    EXPECT_EQ(got.cost_origin, want.cost_origin);
}

std::vector<LoadedEntry> tricky_entries() {
    std::vector<LoadedEntry> all;
    // Base entry that the prefix-sharing entries below copy, so those differ from it only in id.
    LoadedEntry plain = entry("s1", "physical:/home/u/.qwen/chats/a.jsonl:1", 1735787045600);
    plain.model = "qwen3-coder-plus";
    plain.usage = {.input_tokens = 12000, .output_tokens = 300, .cache_read_input_tokens = 6000};
    plain.cost_usd = 0.0123;
    plain.cost_origin = CostOrigin::calculated;
    all.push_back(plain);

    // The next ids share the first's beginning; one is the beginning itself.
    for (const char* id : {"physical:/home/u/.qwen/chats/a.jsonl:2", "physical:/home/u/.qwen/chats/a.jsonl:10",
                           "physical:/home/u/.qwen/chats/a.jsonl:", "physical:/home/u/.qwen/chats/b.jsonl:1"}) {
        LoadedEntry e = plain;
        e.id = id;
        all.push_back(e);
    }

    // Extremes together: an empty id, the most negative timestamp, token counts at the maximum,
    // one with only the top bit set, and a negative zero cost.
    LoadedEntry largest = entry("s2", "", std::numeric_limits<std::int64_t>::min());
    largest.usage = {.input_tokens = kMax,
                     .output_tokens = kMax - 1,
                     .cache_creation_input_tokens = kMax,
                     .cache_read_input_tokens = std::uint64_t{1} << 63,
                     .cache_creation = CacheCreationSplit{kMax, 0}};
    largest.reasoning_tokens = kMax;
    largest.cost_usd = -0.0;
    largest.cost_origin = CostOrigin::reported;
    all.push_back(largest);

    LoadedEntry empty_model = entry("", "x", -1);
    empty_model.model = "";
    // The cost comes from a raw bit pattern, so only a bit-exact round trip passes expect_same.
    empty_model.cost_usd = std::bit_cast<double>(std::uint64_t{0x7ff8000000000123});
    // A default-constructed split, unlike the filled one in the entry above, must also come back
    // as it went in.
    empty_model.usage.cache_creation = CacheCreationSplit{};
    all.push_back(empty_model);

    // Returns to session s1 after other sessions, with an infinite cost.
    LoadedEntry back_to_first = entry("s1", "chatcmpl-0123456789abcdef", 7);
    back_to_first.model = "qwen3-coder-plus";
    back_to_first.cost_usd = std::numeric_limits<double>::infinity();
    all.push_back(back_to_first);
    return all;
}

TEST(EntryStore, GivesEveryValueBackExactly) {
    const std::vector<LoadedEntry> want = tricky_entries();
    EntryStore store;
    // Appended one by one here; the same entries are later given to the constructor as a whole
    // vector.
    for (const LoadedEntry& e : want) store.append(e);
    ASSERT_EQ(store.size(), want.size());
    const std::vector<LoadedEntry> got = store.entries();
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        expect_same(got[i], want[i]);
        // The timestamp is also read on its own, without building the whole entry.
        EXPECT_EQ(store.timestamp(i), want[i].timestamp_ms);
    }
    // A list becomes the same store.
    const EntryStore converted(tricky_entries());
    ASSERT_EQ(converted.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) expect_same(converted.entry(i), want[i]);
}

// Many entries fill several chunks, ids that begin like their neighbours' among
// them; one id is larger than a chunk. Entries read through a cursor in any order
// are as appended.
TEST(EntryStore, ManyEntriesAcrossChunks) {
    // Groups of 1000 entries share a session and a file path, so neighbouring ids differ only in
    // the trailing number: 60 groups, plus one large entry makes 60001.
    std::vector<LoadedEntry> want;
    for (int i = 0; i < 60000; ++i) {
        LoadedEntry e =
            entry("session-" + std::to_string(i / 1000),
                  "physical:/some/long/path/file" + std::to_string(i / 1000) + ".jsonl:" + std::to_string(i % 1000), i);
        e.model = i % 3 == 0 ? "model-a" : "model-b";
        e.usage.input_tokens = static_cast<std::uint64_t>(i) * 1000003;
        e.cost_usd = i * 0.25;
        want.push_back(std::move(e));
        // A 3 MiB id, 3 << 20 bytes of 'x', goes in right after entry 30000, so every later entry
        // sits one index above its i.
        if (i == 30000) want.push_back(entry("big", std::string(std::size_t{3} << 20, 'x'), i));
    }
    EntryStore store;
    for (const LoadedEntry& e : want) store.append(e);
    ASSERT_EQ(store.size(), want.size());
    // One cursor serves every read, and the reads run backwards, so a read must not rely on the
    // index read before it.
    EntryStore::Cursor cursor;
    // Counts down from size() - 1 to 0; the test i-- > 0 stops after index 0 without wrapping the
    // unsigned counter.
    for (std::size_t i = want.size(); i-- > 0;) {
        const EntryView& view = cursor.read(store, i);
        ASSERT_EQ(view.id, want[i].id) << i;
        ASSERT_EQ(view.session, want[i].session.view()) << i;
        ASSERT_EQ(view.usage.input_tokens, want[i].usage.input_tokens) << i;
    }
}

TEST(EntryStore, KeepsTheFirstEntryOfEachId) {
    EntryStore store;
    int time = 0;
    // Times run from 1 to 8; the repeated a, the second empty id and the repeated b arrive at
    // times 4, 6 and 7 and must be dropped.
    for (const char* id : {"a", "b", "", "a", "c", "", "b", "d"}) store.append(entry("s", id, ++time));
    EXPECT_FALSE(store.ids_unique());
    store.keep_first_of_each_id();
    EXPECT_TRUE(store.ids_unique());
    std::vector<std::string> ids;
    std::vector<std::int64_t> times;
    for (const LoadedEntry& e : store.entries()) {
        ids.push_back(e.id);
        times.push_back(e.timestamp_ms);
    }
    // Kept in order of first appearance; the empty id counts as an id like any other.
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "", "c", "d"}));
    EXPECT_EQ(times, (std::vector<std::int64_t>{1, 2, 3, 5, 8}));

    // Appending after goes on behind the kept entries.
    store.append(entry("s", "a", 9));
    // Uniqueness does not survive appends: a second "a" makes ids_unique false again.
    EXPECT_FALSE(store.ids_unique());
    EXPECT_EQ(store.size(), 6u);
    EXPECT_EQ(store.entry(5).id, "a");
}

// A key of several fields, made in the scratch text; enough entries that the
// dropped ones span blocks of heads.
TEST(EntryStore, KeepsTheFirstEntryOfEachKey) {
    EntryStore store;
    // Session s(i % 7), id i % 5000 and time i, for i from 0 to 19999.
    for (int i = 0; i < 20000; ++i) store.append(entry("s" + std::to_string(i % 7), std::to_string(i % 5000), i));
    store.keep_first_by_key([](const EntryView& e, std::string& scratch) {
        // The session and id are joined by a newline, which neither contains, so different pairs
        // cannot produce the same key; the returned view points into scratch.
        scratch.assign(e.session).append(1, '\n').append(e.id);
        return std::string_view(scratch);
    });
    // The pairs (i % 7, i % 5000) repeat every 35,000: all 20,000 are distinct.
    EXPECT_EQ(store.size(), 20000u);
    // Keyed by session alone, the first entries of the 7 sessions are entries 0 to 6, so the kept
    // timestamps are 0 to 6.
    store.keep_first_by_key([](const EntryView& e, std::string&) { return e.session; });
    ASSERT_EQ(store.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(store.timestamp(i), static_cast<std::int64_t>(i));
}

}  // namespace

/*
 * Drives vela::run and vela::parse_arguments over an in-memory source table and a string sink,
 * then checks the newline-terminated output. The output is one JSON event line per written entry,
 * followed by a closing status line giving each named source's events, skipped count and status.
 * FakeSources stands in for vela::Sources: it returns whatever rows a test sets and records every
 * load. run_with runs once and splits the sink's text into lines. The cases cover source
 * selection, event and byte limits, repeated ids, ordering, field validation, pricing, reasoning
 * tokens, snapshot flags and write failures.
 */
#include "run.hpp"
#include "sources.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>

#include "meterly_core/pricing.hpp"

namespace {

using meterly_core::types::CostOrigin;
using meterly_core::types::LoadedEntry;
using Entries = meterly_core::Result<meterly_core::EntryStore>;

// A source table whose rows are set by the test.
class FakeSources final : public vela::Sources {
public:
    // Keyed by source name. Each function is called at load time, so it can build entries, return
    // a failure or throw.
    std::map<std::string, std::function<Entries()>> rows;
    int prepared = 0;
    // Every name passed to load, in call order, duplicates included. Tests compare it with the
    // expected source order.
    std::vector<std::string> calls;

    void prepare() override { ++prepared; }
    Entries load(std::string_view name) override {
        calls.emplace_back(name);
        auto row = rows.find(std::string(name));
        // A source with no row gives an empty vector, which the status line reports as "empty"
        // with zero events.
        if (row == rows.end()) return std::vector<LoadedEntry>{};
        return row->second();
    }
};

// Sets only session, id, timestamp and token counts. The model stays unset, which the output
// writes as null.
LoadedEntry entry(std::string session, std::string id, std::int64_t ts, std::uint64_t input = 10,
                  std::uint64_t output = 20) {
    LoadedEntry e;
    e.session = meterly_core::types::SharedText(std::move(session));
    e.id = std::move(id);
    e.usage.input_tokens = input;
    e.usage.output_tokens = output;
    e.timestamp_ms = ts;
    return e;
}

struct Outcome {
    bool ok;
    std::vector<std::string> lines;
};

// Uses a fresh StringSink for each run. ok records whether run returned a value, and the text is
// cut at each newline into lines without their terminators.
Outcome run_with(FakeSources& sources, std::vector<std::string_view> args) {
    vela::StringSink sink;
    const bool ok = vela::run(args, sources, sink).has_value();
    Outcome outcome{ok, {}};
    std::size_t start = 0;
    while (start < sink.text.size()) {
        const std::size_t nl = sink.text.find('\n', start);
        EXPECT_NE(nl, std::string::npos) << "every line ends with a newline";
        // A trailing piece without a newline fails the test and is dropped rather than returned as
        // a line.
        if (nl == std::string::npos) break;
        outcome.lines.push_back(sink.text.substr(start, nl - start));
        start = nl + 1;
    }
    return outcome;
}

// The pricing version expected in output: "meterly-", the pricing revision, "-", then the cost
// origin name such as "calculated".
std::string version(std::string_view origin) {
    return "meterly-" + std::string(meterly_core::pricing::pricing_revision()) + "-" + std::string(origin);
}

TEST(Run, ExampleOutputOverAmpAndZcode) {
    FakeSources sources;
    sources.rows["amp"] = [] {
        LoadedEntry e = entry("s1", "m1", 1735787045600);
        e.model = "claude-sonnet-4";
        return std::vector<LoadedEntry>{e};
    };
    // Amp has one entry and zcode none. prepare must run exactly once, and zcode must still appear
    // in the status line as "empty".
    const Outcome out = run_with(sources, {"--source", "amp,zcode"});
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(sources.prepared, 1);
    ASSERT_EQ(out.lines.size(), 2u);
    // The id is the hash of "amp", "s1", "m1", and the session is the hash of "amp", "s1" alone;
    // these are the same digests as in the hash tests. Keys appear in alphabetical order.
    EXPECT_EQ(
        out.lines[0],
        R"({"at":"2025-01-02T03:04:05.6Z","cacheRead":0,"cacheWrite":0,"id":"8aa5de144ac5444ecc1f5300217b7c6e1b195f6fa31e637c3b9b12997bccfd49","input":10,"model":"claude-sonnet-4","output":20,"pricing":null,"reasoning":0,"session":"1fb90563a1a47c21f6ef581c619b88c70b499e421b8e12924e20db1d20b9d0f3","tool":"amp","type":"event"})");
    EXPECT_EQ(
        out.lines[1],
        R"({"sources":[{"events":1,"skipped":0,"status":"ok","tool":"amp"},{"events":0,"skipped":0,"status":"empty","tool":"zcode"}],"truncated":false,"type":"status"})");
}

TEST(Run, NoArgumentsRunsTheDefaultSixteenInOrderAndAllRunsEverySource) {
    FakeSources sources;
    const Outcome out = run_with(sources, {});
    ASSERT_TRUE(out.ok);
    // With no rows set every load is empty, so the status line is the only output.
    const std::vector<std::string> expected(vela::kDefaultSourceNames.begin(), vela::kDefaultSourceNames.end());
    EXPECT_EQ(expected.size(), 16u);
    EXPECT_EQ(sources.calls, expected);
    ASSERT_EQ(out.lines.size(), 1u);

    FakeSources every;
    ASSERT_TRUE(run_with(every, {"--source", "all"}).ok);
    EXPECT_EQ(every.calls, std::vector<std::string>(vela::kSourceNames.begin(), vela::kSourceNames.end()));
    // A source is opt-in exactly when it is absent from the default sixteen. "all" therefore adds
    // only opt-in sources to the defaults.
    for (const vela::SourceTraits& source : vela::kSources) {
        EXPECT_EQ(std::find(expected.begin(), expected.end(), source.name) == expected.end(), source.opt_in)
            << source.name;
    }
}

TEST(Run, MaxEventsLimitCountsTheRestAsSkippedAndTruncates) {
    FakeSources sources;
    const auto three = [] {
        return std::vector<LoadedEntry>{entry("s", "a", 1000), entry("s", "b", 2000), entry("s", "c", 3000)};
    };
    sources.rows["amp"] = three;
    sources.rows["kimi"] = three;
    // The limit of one event spans the whole run. Amp writes one of its three and skips two; kimi
    // writes none and skips all three. Both are partial, and truncated is set.
    const Outcome out = run_with(sources, {"--source", "amp,kimi", "--max-events", "1"});
    ASSERT_TRUE(out.ok);
    ASSERT_EQ(out.lines.size(), 2u);
    EXPECT_EQ(
        out.lines[1],
        R"({"sources":[{"events":1,"skipped":2,"status":"partial","tool":"amp"},{"events":0,"skipped":3,"status":"partial","tool":"kimi"}],"truncated":true,"type":"status"})");
}

// 100,000 entries with 180-character models: more event lines than both limits allow.
std::vector<LoadedEntry> long_lines() {
    std::vector<LoadedEntry> entries;
    for (int i = 0; i < 100000; ++i) {
        LoadedEntry e = entry("s", "m" + std::to_string(i), i);
        e.model = std::string(180, 'x');
        entries.push_back(std::move(e));
    }
    return entries;
}

TEST(Run, ByteLimitStopsAfterTheLineThatCrossesIt) {
    FakeSources sources;
    sources.rows["amp"] = long_lines;
    const Outcome out = run_with(sources, {"--source", "amp"});
    ASSERT_TRUE(out.ok);
    std::uint64_t before_last = 0;
    // before_last counts every event line but the last, each with its newline, and total adds the
    // last one. The limit must fall after the first sum and at or before the second, so the line
    // that crosses it is still written.
    for (std::size_t i = 0; i + 2 < out.lines.size(); ++i) before_last += out.lines[i].size() + 1;
    const std::uint64_t total = before_last + out.lines[out.lines.size() - 2].size() + 1;
    EXPECT_LT(before_last, vela::kMaxEventBytes);
    EXPECT_GE(total, vela::kMaxEventBytes);
    // Every line but the status line is an event, and every one of the 100,000 entries not written
    // is counted as skipped.
    const std::size_t events = out.lines.size() - 1;
    EXPECT_EQ(out.lines.back(), R"({"sources":[{"events":)" + std::to_string(events) + R"(,"skipped":)" +
                                    std::to_string(100000 - events) +
                                    R"(,"status":"partial","tool":"amp"}],"truncated":true,"type":"status"})");
}

TEST(Run, NoLimitWritesEveryEventPastBothLimits) {
    FakeSources sources;
    sources.rows["amp"] = long_lines;
    sources.rows["kimi"] = long_lines;
    const Outcome out = run_with(sources, {"--no-limit", "--source", "amp,kimi"});
    ASSERT_TRUE(out.ok);
    // 100,000 events from each source plus the status line. With --no-limit, neither the event
    // count nor the byte limit stops the run.
    ASSERT_EQ(out.lines.size(), 200001u);
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i + 1 < out.lines.size(); ++i) bytes += out.lines[i].size() + 1;
    // The event bytes exceed twice kMaxEventBytes, well past where a limited run would have
    // stopped.
    EXPECT_GT(bytes, 2 * vela::kMaxEventBytes);
    EXPECT_EQ(out.lines.back(),
              R"({"sources":[{"events":100000,"skipped":0,"status":"ok","tool":"amp"},)"
              R"({"events":100000,"skipped":0,"status":"ok","tool":"kimi"}],"truncated":false,"type":"status"})");
}

TEST(Run, FailedAndCrashingSourcesAreErrorsAndTheRunGoesOn) {
    FakeSources sources;
    // A thrown exception and a returned failure both mark their source "error" with zero counts.
    // run still succeeds, and qwen after them is read normally.
    sources.rows["amp"] = []() -> Entries { throw std::runtime_error("boom"); };
    sources.rows["kimi"] = []() -> Entries { return meterly_core::fail("no data"); };
    sources.rows["qwen"] = [] { return std::vector<LoadedEntry>{entry("s", "m", 0)}; };
    const Outcome out = run_with(sources, {"--source", "amp,kimi,qwen"});
    ASSERT_TRUE(out.ok);
    ASSERT_EQ(out.lines.size(), 2u);
    EXPECT_EQ(
        out.lines[1],
        R"({"sources":[{"events":0,"skipped":0,"status":"error","tool":"amp"},{"events":0,"skipped":0,"status":"error","tool":"kimi"},{"events":1,"skipped":0,"status":"ok","tool":"qwen"}],"truncated":false,"type":"status"})");
}

TEST(Run, RepeatedIdsAreDroppedOrSkipped) {
    FakeSources sources;
    sources.rows["amp"] = [] {
        return std::vector<LoadedEntry>{entry("s", "same", 5), entry("s", "same", 5), entry("s", "other", 6, 1),
                                        entry("s", "other", 6, 2)};
    };
    // Naming the source twice loads it twice, and each naming gets its own status entry. Per
    // naming, two of the four entries are written and one is counted as skipped, so one repeated
    // id is dropped without being counted at all.
    const Outcome out = run_with(sources, {"--source", "amp,amp"});
    ASSERT_TRUE(out.ok);
    ASSERT_EQ(out.lines.size(), 5u) << "each naming of the source writes its own events";
    EXPECT_EQ(
        out.lines.back(),
        R"({"sources":[{"events":2,"skipped":1,"status":"partial","tool":"amp"},{"events":2,"skipped":1,"status":"partial","tool":"amp"}],"truncated":false,"type":"status"})");
}

TEST(Run, SortsByTimeSessionMessageAndModel) {
    FakeSources sources;
    sources.rows["grok"] = [] {
        // All entries but e share timestamp 10, and e at 1 ms sorts first. The session "a",
        // message "x" entries are added as c (m2), d (unset), f (m1), so the expected null, m1, m2
        // order comes from the sort, not from input order.
        LoadedEntry a = entry("b", "x", 10);
        LoadedEntry b = entry("a", "y", 10);
        LoadedEntry c = entry("a", "x", 10);
        c.model = "m2";
        LoadedEntry d = entry("a", "x", 10);
        LoadedEntry e = entry("zz", "first", 1);
        LoadedEntry f = entry("a", "x", 10);
        f.model = "m1";
        return std::vector<LoadedEntry>{a, b, c, d, e, f};
    };
    const Outcome out = run_with(sources, {"--source", "grok"});
    ASSERT_TRUE(out.ok);
    ASSERT_EQ(out.lines.size(), 7u);
    const auto has = [&](std::size_t line, std::string_view text) {
        return out.lines[line].find(text) != std::string::npos;
    };
    EXPECT_TRUE(has(0, "\"at\":\"1970-01-01T00:00:00.001Z\""));
    EXPECT_TRUE(has(1, "\"model\":null"));
    EXPECT_TRUE(has(2, "\"model\":\"m1\""));
    EXPECT_TRUE(has(3, "\"model\":\"m2\""));
    EXPECT_EQ(out.lines[4].substr(out.lines[4].find("\"session\"")),
              out.lines[1].substr(out.lines[1].find("\"session\"")));
}

TEST(Run, EntriesThatCannotBeWrittenAreSkipped) {
    struct Case {
        const char* label;
        std::function<void(LoadedEntry&)> change;
        bool written;
    };
    // 2^53 is the first integer past the range a double holds exactly. The cases accept 2^53-1 and
    // reject 2^53.
    const std::uint64_t big = std::uint64_t{1} << 53;
    const Case cases[] = {
        {"valid", [](LoadedEntry&) {}, true},
        {"no id", [](LoadedEntry& e) { e.id.clear(); }, false},
        {"no session", [](LoadedEntry& e) { e.session = {}; }, false},
        {"last valid instant", [](LoadedEntry& e) { e.timestamp_ms = 253402207200000; }, true},
        {"after the last instant", [](LoadedEntry& e) { e.timestamp_ms = 253402207200001; }, false},
        {"first valid instant", [](LoadedEntry& e) { e.timestamp_ms = -377705023201000; }, true},
        {"before the first instant", [](LoadedEntry& e) { e.timestamp_ms = -377705023201001; }, false},
        {"input 2^53", [=](LoadedEntry& e) { e.usage.input_tokens = big; }, false},
        {"input 2^53-1", [=](LoadedEntry& e) { e.usage.input_tokens = big - 1; }, true},
        {"cache read 2^53", [=](LoadedEntry& e) { e.usage.cache_read_input_tokens = big; }, false},
        {"cache writes 2^53", [=](LoadedEntry& e) { e.usage.cache_creation_input_tokens = big; }, false},
        {"split cache writes 2^53",
         [=](LoadedEntry& e) {
             // The parts big-1 and 1 make 2^53 together, and the entry is skipped, so the limit
             // applies to their total rather than to each part.
             e.usage.cache_creation = {{big - 1, 1}};
         },
         false},
        {"output 2^53", [=](LoadedEntry& e) { e.usage.output_tokens = big; }, false},
        {"invalid model never skips", [](LoadedEntry& e) { e.model = "bad model"; }, true},
    };
    // Each case runs alone. A written entry gives an event line plus the status line; a rejected
    // one gives only the status line, showing one skip.
    for (const Case& c : cases) {
        FakeSources sources;
        sources.rows["amp"] = [&] {
            LoadedEntry e = entry("s", "m", 0);
            c.change(e);
            return std::vector<LoadedEntry>{e};
        };
        const Outcome out = run_with(sources, {"--source", "amp"});
        ASSERT_TRUE(out.ok) << c.label;
        EXPECT_EQ(out.lines.size(), c.written ? 2u : 1u) << c.label;
        if (!c.written) {
            EXPECT_NE(out.lines.back().find("\"skipped\":1"), std::string::npos) << c.label;
        }
    }
}

TEST(Run, ModelChoiceAndValidation) {
    // Models made of letters, digits and - . / : @ _ up to 180 bytes are kept. At 181 bytes, when
    // empty, with a UTF-8 é, or with a space, the model becomes null, but the event is still
    // written.
    const std::pair<std::function<void(LoadedEntry&)>, std::string> cases[] = {
        {[](LoadedEntry& e) { e.model = "a-Z.0/9:x@y_z"; }, "\"model\":\"a-Z.0/9:x@y_z\""},
        {[](LoadedEntry& e) { e.model = std::string(180, 'm'); }, "\"model\":\"" + std::string(180, 'm') + "\""},
        {[](LoadedEntry& e) { e.model = std::string(181, 'm'); }, "\"model\":null"},
        {[](LoadedEntry& e) { e.model = ""; }, "\"model\":null"},
        {[](LoadedEntry& e) { e.model = "caf\xc3\xa9"; }, "\"model\":null"},
        {[](LoadedEntry& e) { e.model = "bad model"; }, "\"model\":null"},
    };
    for (const auto& [change, expected] : cases) {
        FakeSources sources;
        sources.rows["amp"] = [&] {
            LoadedEntry e = entry("s", "m", 0);
            change(e);
            return std::vector<LoadedEntry>{e};
        };
        const Outcome out = run_with(sources, {"--source", "amp"});
        ASSERT_EQ(out.lines.size(), 2u);
        EXPECT_NE(out.lines[0].find(expected), std::string::npos) << expected;
    }
}

TEST(Run, PricingObjectRules) {
    struct Case {
        double cost;
        CostOrigin origin;
        std::string expected;  // the "pricing" member's value
    };
    // Only costMicros and the version vary. The per-million prices stay null, and the source is
    // "reported_estimate" in every case here.
    const auto priced = [](std::int64_t micros, std::string_view origin) {
        return R"({"cacheReadPerMillionMicros":null,"cacheWritePerMillionMicros":null,"costMicros":)" +
               std::to_string(micros) +
               R"(,"currency":"USD","inputPerMillionMicros":null,"outputPerMillionMicros":null,"source":"reported_estimate","version":")" +
               version(origin) + "\"}";
    };
    // costMicros is the cost times one million, rounded to nearest with a half going up: 0.0000005
    // gives 1, 0.0000004 gives 0 and 1.00000005 gives 1000000. An origin of none gives null. So do
    // micros past 2^53 (9007199254740992): 9007199254.0 makes 9007199254000000, which fits, but
    // 9007199254.741 makes 9007199254741000, which does not, and 1e12 is far past.
    const Case cases[] = {
        {0.0000005, CostOrigin::calculated, priced(1, "calculated")},
        {0.0000004, CostOrigin::calculated, priced(0, "calculated")},
        {0.0, CostOrigin::reported, priced(0, "reported")},
        {1.00000005, CostOrigin::reported, priced(1000000, "reported")},
        {2.5, CostOrigin::none, "null"},
        {1e12, CostOrigin::calculated, "null"},
        {9007199254.0, CostOrigin::calculated, priced(9007199254000000, "calculated")},
        {9007199254.741, CostOrigin::reported, "null"},
    };
    for (const Case& c : cases) {
        FakeSources sources;
        sources.rows["amp"] = [&] {
            LoadedEntry e = entry("s", "m", 0);
            e.cost_usd = c.cost;
            e.cost_origin = c.origin;
            return std::vector<LoadedEntry>{e};
        };
        const Outcome out = run_with(sources, {"--source", "amp"});
        ASSERT_EQ(out.lines.size(), 2u);
        // The match includes the following "reasoning" key, so the whole pricing value is
        // compared, not just a prefix of it.
        EXPECT_NE(out.lines[0].find("\"pricing\":" + c.expected + ",\"reasoning\""), std::string::npos)
            << c.cost << "\n"
            << out.lines[0];
    }
}

// Gemini's output excludes its reasoning (added), codex's holds it already
// (not added); both report it. Any other source's reasoning is not reported
// and makes it partial.
TEST(Run, ReasoningTokensCountOnlyForTheSourcesThatCarryThem) {
    FakeSources sources;
    const auto with_reasoning = [] {
        LoadedEntry e = entry("s", "m", 0, 1, 5);
        e.reasoning_tokens = 3;
        return std::vector<LoadedEntry>{e};
    };
    sources.rows["gemini"] = with_reasoning;
    sources.rows["kimi"] = with_reasoning;
    sources.rows["codex"] = with_reasoning;
    const Outcome out = run_with(sources, {"--source", "gemini,kimi,codex"});
    ASSERT_EQ(out.lines.size(), 4u);
    // Gemini's line shows output 5 plus reasoning 3 as 8. Kimi's reports reasoning 0. Codex keeps
    // output 5 and reports reasoning 3.
    EXPECT_NE(out.lines[0].find("\"output\":8,\"pricing\":null,\"reasoning\":3"), std::string::npos);
    EXPECT_NE(out.lines[1].find("\"output\":5,\"pricing\":null,\"reasoning\":0"), std::string::npos);
    EXPECT_NE(out.lines[2].find("\"output\":5,\"pricing\":null,\"reasoning\":3"), std::string::npos);
    EXPECT_NE(
        out.lines[3].find(
            R"({"events":1,"skipped":0,"status":"ok","tool":"gemini"},{"events":1,"skipped":0,"status":"partial","tool":"kimi"},{"events":1,"skipped":0,"status":"ok","tool":"codex"})"),
        std::string::npos);
}

TEST(Run, SnapshotSourcesAndGrokIdentity) {
    FakeSources sources;
    const auto one = [] {
        LoadedEntry e = entry("s1", "m1", 0);
        e.model = "grok-4";
        return std::vector<LoadedEntry>{e};
    };
    // Every source gets the same entry with model "grok-4". Lines follow the named source order,
    // so the first three are hermes, droid and goose.
    for (const char* name : {"hermes", "droid", "goose", "grok", "opencode"}) sources.rows[name] = one;
    const Outcome out = run_with(sources, {"--source", "hermes,droid,goose,grok,opencode"});
    ASSERT_EQ(out.lines.size(), 6u);
    for (int i = 0; i < 3; ++i) EXPECT_NE(out.lines[i].find("\"snapshot\":true,"), std::string::npos);
    for (int i = 3; i < 5; ++i) EXPECT_EQ(out.lines[i].find("snapshot"), std::string::npos);
    // Grok's id also hashes the model: it equals the four-piece hash of "grok", "s1", "m1",
    // "grok-4" from the hash tests.
    EXPECT_NE(out.lines[3].find("\"id\":\"8ad31f0388928e2d65919373dc59e83080055a2b6cbe8dd231f6023923d0de62\""),
              std::string::npos);
}

TEST(Run, WriteFailureFailsTheRun) {
    class BrokenSink final : public vela::ByteSink {
    public:
        vela::WriteResult write_all(std::string_view) override {
            // Every write fails with a broken pipe. Even a run with no arguments, whose only
            // output is the status line, must then return an error.
            return std::unexpected(std::make_error_code(std::errc::broken_pipe));
        }
    } sink;
    FakeSources sources;
    std::vector<std::string_view> args;
    EXPECT_FALSE(vela::run(args, sources, sink).has_value());
}

TEST(Arguments, ParsedForms) {
    using Args = std::vector<std::string_view>;
    const auto parse = [](Args args) { return vela::parse_arguments(args); };
    // Counts accept a leading plus and leading zeros, and a repeated option keeps its last value.
    // A repeated --source replaces the earlier list, while one list may name a source twice.
    EXPECT_EQ(parse({"--max-events", "+7"})->max_events, 7u);
    EXPECT_EQ(parse({"--max-events", "0007"})->max_events, 7u);
    EXPECT_EQ(parse({"--max-events", "5", "--max-events", "9"})->max_events, 9u);
    EXPECT_EQ(parse({"--source", "pi", "--source", "amp"})->sources, std::vector<std::string>{"amp"});
    EXPECT_EQ(parse({"--source", "amp,amp"})->sources, (std::vector<std::string>{"amp", "amp"}));
    EXPECT_TRUE(parse({"--no-limit", "--no-limit"})->no_limit);
    EXPECT_FALSE(parse({"--source", "amp"})->no_limit);
    // "all" expands to every source name, even after an earlier --source.
    EXPECT_EQ(parse({"--source", "amp", "--source", "all"})->sources.size(), vela::kSourceNames.size());
    // Rejected: an empty list item, an exponent, a doubled sign, a trailing space, a stray
    // positional argument, --no-limit with --max-events in either order, "all" inside a list, a
    // differently cased "All", and an option written with =value.
    for (Args bad : {Args{"--source", ",amp"}, Args{"--max-events", "1e3"}, Args{"--max-events", "++1"},
                     Args{"--max-events", "7 "}, Args{"--source", "amp", "extra"},
                     Args{"--no-limit", "--max-events", "5"}, Args{"--max-events", "5", "--no-limit"},
                     Args{"--source", "amp,all"}, Args{"--source", "All"}, Args{"--no-limit=1"}}) {
        EXPECT_FALSE(parse(bad).has_value());
    }
}

}  // namespace

/*
 * Tests snapshot reconciliation and key deduplication on entries built in memory. Each result is
 * reduced to (key, input, output) rows in output order.
 */
#include "meterly_adapter_copilot/snapshots.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace meterly_adapter_copilot::snapshots;
using meterly_adapter_copilot::parser::SharedText;
using meterly_adapter_copilot::parser::TimestampMs;

// Every snapshot has request_count 1, so after a chain's first snapshot the request delta is 0 and
// only token changes keep an increment.
CopilotUsageEntry snapshot(const std::string& key, TimestampMs at, std::uint64_t input, std::uint64_t output = 0,
                           const std::string& model = "m", const std::string& session = "s") {
    CopilotUsageEntry entry;
    entry.key = key;
    entry.timestamp_ms = at;
    entry.session = SharedText(session);
    entry.model = model;
    entry.input = input;
    entry.output = output;
    entry.request_count = 1;
    return entry;
}

// (key, input, output) of each entry.
std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> summary(const std::vector<CopilotUsageEntry>& v) {
    std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> out;
    for (const auto& e : v) out.emplace_back(e.key, e.input, e.output);
    return out;
}

TEST(CopilotReconciliation, SnapshotsBecomeIncrementsPerSessionAndModel) {
    std::vector<CopilotUsageEntry> snapshots = {
        snapshot("e2", 2000, 1500, 50),        snapshot("e1", 1000, 1000, 50),
        snapshot("e3", 3000, 1500, 50),  // nothing new: no increment
        snapshot("x1", 1500, 100, 0, "other"), snapshot("y1", 500, 100, 0, "m", "another"),
    };
    const auto result = reconcile_session_state_entries(std::move(snapshots), {});
    using Row = std::tuple<std::string, std::uint64_t, std::uint64_t>;
    // Chains sort as (another, m), (s, m), (s, other). e1 counts whole, e2 adds 1500 − 1000 = 500
    // input and 0 output, and e3 adds nothing and is dropped. Sorted by time: y1 at 500, e1 at
    // 1000, x1 at 1500, e2 at 2000.
    EXPECT_EQ(summary(result), (std::vector<Row>{{"y1", 100, 0}, {"e1", 1000, 50}, {"x1", 100, 0}, {"e2", 500, 0}}));
}

// Each chain is cumulative on its own and its first snapshot counts whole, even
// below what the model had before; telemetry is covered up to the latest
// snapshot of its model, whatever its chain.
TEST(CopilotReconciliation, ChainsAreCumulativeApart) {
    const auto in_chain = [](CopilotUsageEntry entry, std::uint64_t chain) {
        entry.chain = chain;
        return entry;
    };
    std::vector<CopilotUsageEntry> snapshots = {
        snapshot("m1", 1000, 1000),
        in_chain(snapshot("m2", 2000, 800), 1),
        in_chain(snapshot("m3", 3000, 6000), 1),
        in_chain(snapshot("m4", 4000, 500), 2),
        snapshot("n1", 1000, 100, 0, "n"),
        in_chain(snapshot("n3", 3000, 150, 0, "n"), 1),
    };
    std::vector<CopilotUsageEntry> telemetry = {snapshot("covered", 3500, 1), snapshot("later", 3500, 2, 0, "n")};
    const auto result = reconcile_session_state_entries(std::move(snapshots), std::move(telemetry));
    using Row = std::tuple<std::string, std::uint64_t, std::uint64_t>;
    // m2 opens chain 1 and counts 800 whole, though chain 0 reached 1000; m3 then adds 6000 − 800
    // = 5200. The latest m snapshot is at 4000, so "covered" at 3500 is dropped. The latest n
    // snapshot is at 3000, so "later" stays, after all increments. m1 and n1 tie at 1000 and sort
    // by key.
    EXPECT_EQ(summary(result), (std::vector<Row>{{"m1", 1000, 0},
                                                 {"n1", 100, 0},
                                                 {"m2", 800, 0},
                                                 {"m3", 5200, 0},
                                                 {"n3", 150, 0},
                                                 {"m4", 500, 0},
                                                 {"later", 2, 0}}));
}

TEST(CopilotReconciliation, TheLatestSnapshotCoversTelemetryUpToItsTime) {
    std::vector<CopilotUsageEntry> telemetry = {
        snapshot("before", 900, 1),
        snapshot("at", 1000, 2),
        snapshot("after", 1001, 3),
        snapshot("other", 10, 4, 0, "other-model"),
    };
    const auto result =
        reconcile_session_state_entries({snapshot("e1", 500, 7), snapshot("e2", 1000, 9)}, std::move(telemetry));
    using Row = std::tuple<std::string, std::uint64_t, std::uint64_t>;
    // e2 adds 9 − 7 = 2. Telemetry at 900 and at exactly 1000 is covered, 1001 is not, and the
    // other model has no snapshot at all. "other" comes last despite time 10, because telemetry is
    // not re-sorted.
    EXPECT_EQ(summary(result), (std::vector<Row>{{"e1", 7, 0}, {"e2", 2, 0}, {"after", 3, 0}, {"other", 4, 0}}));
}

TEST(CopilotReconciliation, RepeatedShutdownKeysKeepTheLatest) {
    const auto kept = deduplicate_session_entries({snapshot("k", 100, 1), snapshot("j", 50, 2), snapshot("k", 200, 3),
                                                   snapshot("k", 150, 4), snapshot("", 1, 5), snapshot("", 1, 6)});
    using Row = std::tuple<std::string, std::uint64_t, std::uint64_t>;
    // "k" keeps its first slot with the 200 ms entry's input 3, since 150 is earlier than 200. The
    // two "" entries share a time, and the later one wins.
    EXPECT_EQ(summary(kept), (std::vector<Row>{{"k", 3, 0}, {"j", 2, 0}, {"", 6, 0}}));
}

}  // namespace

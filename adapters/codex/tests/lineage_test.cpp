// Which calls count across the files of a lineage: forks copy their parent's
// calls, and each call counts once, where it was first written.

#include "meterly_adapter_codex/lineage.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using meterly_adapter_codex::lineage::call_id;
using meterly_adapter_codex::lineage::counted_calls;
using meterly_adapter_codex::parser::Rollout;
using meterly_adapter_codex::parser::TokenCount;

// A call with running total `total` whose own input is `input`.
TokenCount call(unsigned total, unsigned input) {
    TokenCount c;
    c.total.input = total;
    c.last.input = input;
    return c;
}

Rollout rollout(std::string thread, std::optional<meterly_core::date_utils::TimestampMs> started,
                std::vector<std::string> links, std::vector<TokenCount> calls) {
    return {std::move(thread), started, std::move(links), std::move(calls)};
}

// "<thread>:<total>" of every counted call, in order. Each carries its id.
std::vector<std::string> counted(const std::vector<Rollout>& rollouts) {
    std::vector<std::string> out;
    for (const auto& c : counted_calls(rollouts)) {
        EXPECT_EQ(c.id, call_id(*c.call));
        out.push_back(c.rollout->thread + ":" + std::to_string(c.call->total.input));
    }
    return out;
}

TEST(CodexLineage, EachCallCountsOnceWhereItWasFirstWritten) {
    const Rollout parent = rollout("P", 100, {}, {call(10, 10), call(30, 20)});
    // A legacy fork: its own session_meta, then the parent's (a link) and a copy of its calls.
    const Rollout fork = rollout("F", 200, {"P", "P"}, {call(10, 10), call(30, 20), call(35, 5)});
    // A sub-agent forked with its parent's history, linked by its spawner only.
    const Rollout forked_agent = rollout("S", 300, {"P"}, {call(10, 10), call(30, 20), call(31, 1)});
    // A sub-agent that starts from nothing, and a paginated fork that copies nothing.
    const Rollout plain_agent = rollout("A", 50, {"P"}, {call(4, 4)});
    const Rollout paginated = rollout("G", 400, {"P"}, {call(33, 3)});
    // A thread of its own whose counts happen to equal the parent's.
    const Rollout stranger = rollout("X", 100, {}, {call(10, 10)});
    struct Case {
        const char* name;
        std::vector<Rollout> rollouts;
        std::vector<std::string> counted;
    };
    const Case cases[] = {
        {"parent and fork, the fork listed first", {fork, parent}, {"P:10", "P:30", "F:35"}},
        {"the fork alone counts the copied calls", {fork}, {"F:10", "F:30", "F:35"}},
        {"a forked sub-agent", {parent, forked_agent}, {"P:10", "P:30", "S:31"}},
        {"a fork and a forked sub-agent of an absent parent are one lineage through its id",
         {forked_agent, fork},
         {"F:10", "F:30", "F:35", "S:31"}},
        {"a plain sub-agent and a paginated fork count everything",
         {paginated, parent, plain_agent},
         {"A:4", "P:10", "P:30", "G:33"}},
        {"another lineage is not compared", {parent, stranger}, {"P:10", "P:30", "X:10"}},
        {"a file without a start time comes after those with one",
         {rollout("F", std::nullopt, {"P"}, {call(10, 10)}), parent},
         {"P:10", "P:30"}},
    };
    for (const Case& c : cases) EXPECT_EQ(counted(c.rollouts), c.counted) << c.name;
}

TEST(CodexLineage, CallIdIsTheTwelveCounts) {
    TokenCount c;
    c.total = {1, 2, 3, 4, 5, 6};
    c.last = {7, 8, 9, 10, 11, 12};
    EXPECT_EQ(call_id(c), "1,2,3,4,5,6/7,8,9,10,11,12");
}

}  // namespace

#pragma once
// Which recorded calls count once the rollout files are read. A fork (and a
// sub-agent forked from its parent) starts with a copy of its parent's lines,
// token counts included, re-stamped with its own time. Files are therefore
// joined into lineages by the threads they name (Rollout::links), and a call
// is known by its pair of usages (running total, last call) within its
// lineage: read oldest first, a pair already counted is a copy. Each call then
// counts once, in the thread and at the time where it was first written,
// whichever of the files are present.

#include <string>
#include <vector>

#include "meterly_adapter_codex/parser.hpp"

namespace meterly_adapter_codex::lineage {

// A call that counts: the file it counts in, its record there and its call_id.
struct CountedCall {
    const parser::Rollout* rollout;
    const parser::TokenCount* call;
    std::string id;
};

// The calls that count, lineage after lineage, each lineage's files oldest
// first (by Rollout::started; a file without a start time after those with
// one; equal times in the order given), each file's calls in order.
std::vector<CountedCall> counted_calls(const std::vector<parser::Rollout>& rollouts);

// The text that identifies a call within its lineage, and so within its
// thread: the twelve counts of its two usages. It does not change when the
// file grows or moves.
std::string call_id(const parser::TokenCount& call);

}  // namespace meterly_adapter_codex::lineage

#pragma once
// One call per API response. A response is written as several lines, one per
// content block, sharing its message id; forks, branches, compaction and
// side-question transcripts copy those lines into other files, and resumes
// have repeated them. The message id is the call's key across every file.
//
// Of a call's lines the one with the largest output count gives the counts and
// the model: the earlier blocks carry a streaming placeholder of a few tokens,
// the last the final count (at times only in a copy in another file). On a tie
// a line with a stop reason wins, then the later line. The call's time is the
// earliest time among its lines, and its session that line's session, so that
// neither depends on which copy was read first.

#include <cstddef>
#include <vector>

#include "meterly_adapter_claude/parser.hpp"
#include "meterly_core/key_index.hpp"

namespace meterly_adapter_claude::calls {

using parser::CallLine;

// True when `later` (read after `kept`) gives the call's counts in its place.
bool gives_counts(const CallLine& kept, const CallLine& later) noexcept;

// The calls of lines added in reading order: one per message id, in the order
// the ids were first met.
class CallTable {
public:
    void add(CallLine&& line);
    std::size_t size() const noexcept { return calls_.size(); }
    // The calls; the table is empty after.
    std::vector<CallLine> take();

private:
    std::vector<CallLine> calls_;
    meterly_core::KeyIndex index_;
};

}  // namespace meterly_adapter_claude::calls
